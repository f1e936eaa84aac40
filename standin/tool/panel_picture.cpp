// panel_picture.cpp: a small software painter: filled rectangles and stb_easy_font's text.
#include "standin/tool/panel_picture.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <string>

namespace standin {

namespace {

// An opaque colour; fill writes the alpha of 255 itself.
struct Colour {
    unsigned char r, g, b;
};

// Paints a w by h rectangle with its top-left at (x0, y0), clipped to the picture: with a width of
// 5, x0 = -3 and w = 10 it paints columns 0 to 4. Zero or negative sizes paint nothing.
void fill(Picture &p, int x0, int y0, int w, int h, Colour c) {
    const int x1 = std::min(p.width, x0 + w), y1 = std::min(p.height, y0 + h);
    for (int y = std::max(0, y0); y < y1; y++)
        for (int x = std::max(0, x0); x < x1; x++) {
            // Pixels are RGBA bytes stored row after row, top row first.
            unsigned char *px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = 255;
        }
}

// Draws a one-pixel edge around an inside colour; with w or h of 2 or less only the edge shows.
void box(Picture &p, int x, int y, int w, int h, Colour inside, Colour edge) {
    fill(p, x, y, w, h, edge);
    fill(p, x + 1, y + 1, w - 2, h - 2, inside);
}

// The painter's font has the printable ASCII characters only (it reads outside its tables for
// any other byte): every other byte is drawn as '?'.
std::string drawable(const std::string &s) {
    std::string out = s;
    for (char &ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e) ch = '?';
    return out;
}

void text(Picture &p, int x, int y, const std::string &s, Colour c) {
    // Static so that 64 KiB of vertex data is not put on the stack at each call.
    // stb_easy_font_print stops adding quads when the buffer is full, so very long text is cut
    // short.
    static char quads[64 * 1024];
    std::string copy = drawable(s);
    unsigned char colour[4] = {c.r, c.g, c.b, 255};
    // The text is laid out at the origin, and each quad is then offset by (x, y) when it is
    // filled.
    const int n = stb_easy_font_print(0, 0, &copy[0], colour, quads, sizeof quads);
    // Each quad is four vertices of 16 bytes (x, y, z as floats, then the colour).
    for (int q = 0; q < n; q++) {
        const float *v0 = reinterpret_cast<const float *>(quads + q * 64);
        // stb_easy_font lists each quad's corners in order around the rectangle, so the third
        // vertex is the corner opposite the first, and the two together give the quad's size.
        const float *v2 = reinterpret_cast<const float *>(quads + q * 64 + 32);
        const int qx = static_cast<int>(v0[0]), qy = static_cast<int>(v0[1]);
        fill(p, x + qx, y + qy, static_cast<int>(v2[0]) - qx, static_cast<int>(v2[1]) - qy, c);
    }
}

int textWidth(const std::string &s) {
    std::string copy = drawable(s);
    return stb_easy_font_width(&copy[0]);
}

// The colours of the panel's ground, the edges, and the light and dark text.
const Colour PANEL = {112, 112, 118}, EDGE = {40, 40, 44}, LIGHT = {230, 230, 230}, DARK = {20, 20, 20};

}  // namespace

// A label starting with the byte 3 carries a bracketed icon code; two codes become check boxes and
// any other becomes "[i]". For "\003(i:4) Info", close is 5, substr(1, 5) is "(i:4)", and the
// result is "[x] Info". Without a ')' the icon is empty and everything after the first byte is
// kept.
std::string shownLabel(const std::string &label) {
    if (label.empty() || label[0] != '\003') return label;
    const size_t close = label.find(')');
    const std::string icon = label.substr(1, close == std::string::npos ? 0 : close);
    const std::string rest = close == std::string::npos ? label.substr(1) : label.substr(close + 1);
    if (icon == "(i:4)") return "[x]" + rest;
    if (icon == "(i:11)") return "[ ]" + rest;
    return "[i]" + rest;
}

// Gives the text a control shows for its value. A choice whose value lies outside its items shows
// nothing; a popup asks its name callback, with no user data, for the current value's name.
std::string shownText(const Control &c) {
    if (c.type == "EditControl") return c.text;
    if (c.type == "ChoiceControl")
        return c.value >= 0 && c.value < static_cast<int>(c.items.size()) ? c.items[c.value] : "";
    if (c.type == "DragButtonControl") return std::to_string(c.value);
    if (c.type == "CustomPopupControl" && c.desc.d.popup.name) {
        const char *name = c.desc.d.popup.name(nullptr, c.value);
        return name ? name : "";
    }
    return "";
}

// Sized to hold every control with a 5-pixel margin to the right and below, at least as tall as
// the panel's own height, and at most 4096 in either direction.
Picture panelPicture(const Panel &panel) {
    Picture p;
    for (const Control *c : panel.controls) {
        p.width = std::max(p.width, c->x + c->w + 5);
        p.height = std::max(p.height, c->y + c->h + 5);
    }
    p.height = std::max(p.height, panel.height);
    p.width = std::clamp(p.width, 1, 4096);
    p.height = std::clamp(p.height, 1, 4096);
    p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
    fill(p, 0, 0, p.width, p.height, PANEL);

    for (const Control *c : panel.controls) {
        const int ty = c->y + (c->h - 7) / 2;  // easy_font's capitals are 7 pixels high
        if (c->type == "OpenGLControl") {
            const int w = c->desc.d.area.width, h = c->desc.d.area.height;
            // The view's pixels are used only when their count matches the area's size; otherwise
            // a placeholder box is drawn.
            if (c->rendered && c->pixels.size() == static_cast<size_t>(w) * h * 4) {
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        const unsigned char *s = &c->pixels[(static_cast<size_t>(y) * w + x) * 4];
                        // Going through one-pixel fills clips the view to the picture.
                        fill(p, c->x + x, c->y + y, 1, 1, {s[0], s[1], s[2]});
                    }
            } else {
                box(p, c->x, c->y, c->w, c->h, {60, 60, 60}, EDGE);
                text(p, c->x + 8, c->y + 8, "view not rendered", LIGHT);
            }
        } else if (c->type == "ChoiceControl") {
            int x = c->x;
            for (size_t i = 0; i < c->items.size(); i++) {
                // Each item's box is 7 pixels per character plus 14, so "HDR" takes 35 pixels and
                // the next item starts right after it.
                const int w = 7 * static_cast<int>(c->items[i].size()) + 14;
                const bool chosen = static_cast<int>(i) == c->value;
                box(p, x, c->y, w, c->h, chosen ? Colour{200, 200, 120} : Colour{150, 150, 158}, EDGE);
                text(p, x + 7, ty, c->items[i], DARK);
                x += w;
            }
        } else if (c->type == "EditControl") {
            const std::string label = shownLabel(c->label);
            // The label's width plus 6 pixels decides where the edit box starts.
            const int labelW = textWidth(label) + 6;
            text(p, c->x + 2, ty, label, LIGHT);
            box(p, c->x + labelW, c->y + 1, c->w - labelW, c->h - 2, {235, 235, 225}, EDGE);
            text(p, c->x + labelW + 3, ty, shownText(*c), DARK);
        } else {
            const bool drag = c->type == "DragButtonControl";
            box(p, c->x, c->y, c->w, c->h, drag ? Colour{128, 128, 150} : Colour{160, 160, 168}, EDGE);
            // Drag buttons show their number, popups show their value's name followed by " v", and
            // any other control shows its label.
            const std::string s = drag ? shownText(*c) : c->type == "CustomPopupControl" ? shownText(*c) + " v"
                                                                                         : shownLabel(c->label);
            text(p, c->x + 5, ty, s, DARK);
        }
    }
    return p;
}

}  // namespace standin
