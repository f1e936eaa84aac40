// frontend.cpp: each frame, the panel's controls drawn from the host's model, and the person's
// input turned into the host's user actions.
#define GL_GLEXT_PROTOTYPES
#include "standin/frontend.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl2.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace standin {

namespace {

constexpr float DRAG_PIXELS = 4.0f;  // pointer travel (panel pixels) per unit of a drag button
constexpr float FONT_PIXELS = 13.0f;  // the built-in font: 7 pixels a character, as the host's size model

// A menu deployed or a message shown: the frames run for it draw the panel as it stands and
// call nothing in the module.
struct Modal {
    const Menu *menu = nullptr;  // or a message:
    std::string text, title;
    const std::atomic<bool> *finished = nullptr;  // or work under way, shown by `text` until it finishes
    int initialItem = -1;
    int answer = -1;
    bool opened = false, done = false;
};

const ImU32 TEXT = IM_COL32(230, 230, 230, 255), DARK_TEXT = IM_COL32(20, 20, 20, 255);

ImVec2 scaled(const FrontEnd &f, float x, float y) { return ImVec2(x * f.scale, y * f.scale); }

// Text centred in a box, drawn as given: no ImGui label syntax ("##") applies to it.
void centredText(ImVec2 at, ImVec2 size, const std::string &text, ImU32 colour) {
    const ImVec2 extent = ImGui::CalcTextSize(text.c_str());
    const ImVec2 where(at.x + (size.x - extent.x) / 2, at.y + (size.y - extent.y) / 2);
    ImGui::GetWindowDrawList()->AddText(where, colour, text.c_str());
}

bool horizontalDrag(const Control &c) {
    if (c.desc.area.width == -1) return true;
    if (c.desc.area.height == -1) return false;
    return c.w >= c.h;
}

// One control, at its place. `live`: input may reach it (else it is drawn only).
void drawControl(FrontEnd &f, Control &c, bool live) {
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 at = scaled(f, static_cast<float>(c.x), static_cast<float>(c.y));
    const ImVec2 size = scaled(f, static_cast<float>(c.w), static_cast<float>(c.h));
    const ImVec2 screen(origin.x + at.x, origin.y + at.y);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    ImGui::SetCursorPos(at);
    ImGui::PushID(&c);
    if (c.type == "OpenGLControl") {
        // The texture's first row is the view's bottom row.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(f.viewTexture)), size, ImVec2(0, 1), ImVec2(1, 0));
    } else if (c.type == "CustomPopupControl") {
        if (live) f.chooserText = shownText(c);
        ImGui::SetNextItemWidth(size.x);
        if (ImGui::BeginCombo("##chooser", f.chooserText.c_str(), ImGuiComboFlags_HeightLarge)) {
            if (live && c.desc.popup.count && c.desc.popup.name) {
                const int count = c.desc.popup.count(c.userData);
                for (int i = 0; i < count; i++) {
                    const char *name = c.desc.popup.name(c.userData, i);
                    ImGui::PushID(i);
                    if (ImGui::Selectable(name ? name : "", i == c.value)) f.actions.push_back([&c, i] { chooseItem(&c, i); });
                    ImGui::PopID();
                }
            }
            ImGui::EndCombo();
        }
    } else if (c.type == "ButtonControl") {
        if (ImGui::Button("##button", size) && live) f.actions.push_back([&c] { press(&c); });
        centredText(screen, size, shownLabel(c.label), TEXT);
    } else if (c.type == "ChoiceControl") {
        float x = 0;
        for (size_t i = 0; i < c.items.size(); i++) {
            const ImVec2 item(scaled(f, 7.0f * static_cast<float>(c.items[i].size()) + 14.0f, 0).x, size.y);
            ImGui::SetCursorPos(ImVec2(at.x + x, at.y));
            const bool chosen = static_cast<int>(i) == c.value;
            if (chosen) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Button("##item", item) && live && !chosen) f.actions.push_back([&c, i] { chooseItem(&c, static_cast<int>(i)); });
            ImGui::PopID();
            if (chosen) ImGui::PopStyleColor();
            centredText(ImVec2(screen.x + x, screen.y), item, c.items[i], TEXT);
            x += item.x;
        }
    } else if (c.type == "DragButtonControl") {
        ImGui::InvisibleButton("##drag", size);
        const bool horizontal = horizontalDrag(c);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (live && ImGui::IsItemActivated()) {
            f.dragging = &c;
            f.dragFrom = horizontal ? mouse.x : mouse.y;
            f.dragValueFrom = f.dragValueSent = c.value;
        }
        if (live && ImGui::IsItemActive() && f.dragging == &c) {
            // The value follows the pointer's travel; each change is one event, as the host sends them.
            const float travel = (horizontal ? mouse.x - f.dragFrom : f.dragFrom - mouse.y) / (DRAG_PIXELS * f.scale);
            const int value = f.dragValueFrom + static_cast<int>(travel);  // truncated, as the host counts whole units
            if (value != c.value && value != f.dragValueSent) {
                f.dragValueSent = value;
                f.actions.push_back([&c, value] { dragTo(&c, value); });
            }
        }
        if (ImGui::IsItemDeactivated() && f.dragging == &c) f.dragging = nullptr;
        const ImGuiCol fill = ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
        draw->AddRectFilled(screen, ImVec2(screen.x + size.x, screen.y + size.y), ImGui::GetColorU32(fill));
        centredText(screen, size, horizontal ? "<>" : "^v", TEXT);
    } else if (c.type == "EditControl") {
        const std::string label = shownLabel(c.label);
        // The control is 7 pixels per character of label and of field, and 8 more: 2 before the
        // label, 2 between it and the box, 2 inside the box on either side of its text.
        const float labelWidth = ImGui::CalcTextSize(label.c_str()).x + 4 * f.scale;
        draw->AddText(ImVec2(screen.x + 2 * f.scale, screen.y + (size.y - ImGui::GetFontSize()) / 2), TEXT, label.c_str());
        const ImVec2 box(screen.x + labelWidth, screen.y + f.scale);
        draw->AddRectFilled(box, ImVec2(screen.x + size.x, screen.y + size.y - f.scale), IM_COL32(235, 235, 225, 255));
        draw->PushClipRect(box, ImVec2(screen.x + size.x, screen.y + size.y), true);
        draw->AddText(ImVec2(box.x + 2 * f.scale, screen.y + (size.y - ImGui::GetFontSize()) / 2), DARK_TEXT, c.text.c_str());
        draw->PopClipRect();
        // A text longer than the field (a huge value) is cut off there, as in the host; the whole
        // of it shows when the pointer rests on the field.
        if (live && ImGui::CalcTextSize(c.text.c_str()).x > size.x - labelWidth - 4 * f.scale &&
            ImGui::IsMouseHoveringRect(box, ImVec2(screen.x + size.x, screen.y + size.y)))
            ImGui::SetTooltip("%s", c.text.c_str());
    } else {
        draw->AddRect(screen, ImVec2(screen.x + size.x, screen.y + size.y), TEXT);
        centredText(screen, size, shownLabel(c.label), TEXT);
    }
    ImGui::PopID();
}

// The pointer, in panel pixels, to the panel's mouse callbacks: a press where it lands on no
// control (the view counts as none), moves over the same places and anywhere while the button
// is held, and the release of every press delivered. Over the other controls the pointer is
// theirs: so leaving the view for the Selection button keeps the end of the range where the
// pointer left the view (Selection takes the last position the panel was told).
void translatePointer(FrontEnd &f, const InputFrame &in) {
    Panel *panel = f.ui.panel;
    const int x = static_cast<int>(floorf(in.x / f.scale)), y = static_cast<int>(floorf(in.y / f.scale));
    const bool inside = in.x >= 0 && in.y >= 0 && x < f.width && y < f.height;
    // Hovered in this frame (ImGui's IsAnyItemHovered also counts the previous frame's item).
    const bool onControl = ImGui::GetCurrentContext()->HoveredId != 0 || ImGui::IsAnyItemActive() || f.dragging ||
                           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (in.down && !f.pressed) {
        if (!inside || onControl) return;
        f.actions.push_back([panel, x, y] { mousePress(panel, x, y); });
        f.pressed = true;
    } else if (!in.down && f.pressed) {
        f.actions.push_back([panel, x, y] { mouseRelease(panel, x, y); });
        f.pressed = false;
    } else if (((inside && !onControl) || f.pressed) && (!f.moved || x != f.lastX || y != f.lastY)) {
        f.actions.push_back([panel, x, y] { mouseMove(panel, x, y); });
    } else {
        return;
    }
    f.lastX = x, f.lastY = y, f.moved = true;
}

void drawModal(FrontEnd &f, Modal &m) {
    if (m.finished) {
        // Work under way: said over the panel, which takes no input meanwhile.
        const ImVec2 size = ImGui::CalcTextSize(m.text.c_str());
        const ImVec2 at((ImGui::GetIO().DisplaySize.x - size.x) / 2, (ImGui::GetIO().DisplaySize.y - size.y) / 2);
        ImDrawList *draw = ImGui::GetForegroundDrawList();
        draw->AddRectFilled(ImVec2(at.x - 8 * f.scale, at.y - 6 * f.scale), ImVec2(at.x + size.x + 8 * f.scale, at.y + size.y + 6 * f.scale),
                            IM_COL32(40, 40, 48, 235));
        draw->AddText(at, TEXT, m.text.c_str());
        m.done = *m.finished;
        return;
    }
    if (!m.opened) {
        ImGui::OpenPopup(m.menu ? "##menu" : "##message");
        m.opened = true;
    }
    if (m.menu) {
        // Under the options button, as the host deploys a context menu.
        if (f.ui.options)
            ImGui::SetNextWindowPos(ImVec2(static_cast<float>(f.ui.options->x) * f.scale,
                                           static_cast<float>(f.ui.options->y + f.ui.options->h) * f.scale));
        ImGui::SetNextWindowSizeConstraints(ImVec2(static_cast<float>(m.menu->desc.popup.width) * f.scale, 0), ImVec2(FLT_MAX, FLT_MAX));
        if (ImGui::BeginPopup("##menu")) {
            for (size_t i = 0; i < m.menu->shownNames.size(); i++) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(shownLabel(m.menu->shownNames[i]).c_str(), static_cast<int>(i) == m.initialItem)) {
                    m.answer = static_cast<int>(i);
                    m.done = true;
                }
                ImGui::PopID();
            }
            ImGui::EndPopup();
        } else {
            m.done = true;  // closed without a choice
        }
        return;
    }
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x / 2, ImGui::GetIO().DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("##message", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::TextUnformatted(m.title.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(m.text.c_str());
        const bool ok = ImGui::Button("OK", ImVec2(80 * f.scale, 0));
        if (ok || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
            m.done = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    } else {
        m.done = true;
    }
}

// What the host has to say (a file that cannot be read, one that is gone), in a strip along the
// window's bottom edge, over the panel's empty margin there, until the person clicks.
void drawNotices(FrontEnd &f) {
    if (f.notices.empty()) return;
    ImDrawList *draw = ImGui::GetForegroundDrawList();
    const float line = ImGui::GetFontSize() + 2 * f.scale, height = line * static_cast<float>(f.notices.size()) + 4 * f.scale;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    draw->AddRectFilled(ImVec2(0, size.y - height), size, IM_COL32(110, 30, 30, 235));
    for (size_t i = 0; i < f.notices.size(); i++)
        draw->AddText(ImVec2(4 * f.scale, size.y - height + 2 * f.scale + line * static_cast<float>(i)), TEXT, f.notices[i].c_str());
}

void frame(FrontEnd &f, const InputFrame &in, Modal *modal) {
    ImGui::SetCurrentContext(f.imgui);
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(windowWidth(f)), static_cast<float>(windowHeight(f)));
    io.DeltaTime = 1.0f / 60.0f;
    // The pointer as this frame has it, written over whatever a back end read.
    io.MousePos = in.x < 0 || in.y < 0 ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(in.x, in.y);
    io.MouseDown[0] = in.down;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    const bool live = modal == nullptr;
    for (Control *c : f.ui.panel->controls)
        if (c->alive) drawControl(f, *c, live);
    if (live) translatePointer(f, in);
    else drawModal(f, *modal);
    drawNotices(f);
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, windowWidth(f), windowHeight(f));
    glClearColor(0.2f, 0.2f, 0.22f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    if (f.present) f.present();
    f.frames++;
    // The frame is over: its actions now reach the module, in the order they were taken.
    std::vector<std::function<void()>> actions;
    actions.swap(f.actions);
    for (const auto &action : actions) action();
}

// Frames for a menu or a message, until the person answers it (or closes the window).
void runModal(FrontEnd &f, Modal &m) {
    f.waiting = true;
    struct Done {
        FrontEnd &f;
        ~Done() { f.waiting = false; }
    } done{f};
    // Two frames without a click first: a popup is measured in its first frame and shown in the
    // next, and a click before it shows would land beside it and close it.
    InputFrame in = f.pointer;
    in.down = false;
    frame(f, in, &m);
    frame(f, in, &m);
    while (!m.done) {
        if (f.closed || !f.nextFrame || !f.nextFrame(in) || in.close) {
            f.closed = true;
            m.answer = -1;
            return;
        }
        frame(f, in, &m);
    }
}

}  // namespace

// The OpenGL control drawn into the front end's texture, its viewport the whole control.
void drawView(FrontEnd &f, Control &view, int mode) {
    GLint framebuffer = 0, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, f.viewFramebuffer);
    glViewport(0, 0, view.desc.area.width, view.desc.area.height);
    runDrawCallback(view, mode);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    view.rendered = true;
}

std::vector<unsigned char> viewPixels(const FrontEnd &f) {
    const Control &view = *f.ui.view;
    const int w = view.desc.area.width, h = view.desc.area.height;
    std::vector<unsigned char> bottomUp(static_cast<size_t>(w) * static_cast<size_t>(h) * 4), rgba(bottomUp.size());
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, f.viewFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; y++) memcpy(&rgba[static_cast<size_t>(y) * row], &bottomUp[static_cast<size_t>(h - 1 - y) * row], row);
    return rgba;
}

std::vector<unsigned char> panelPixels(FrontEnd &f, const InputFrame &pointer) {
    runFrame(f, pointer);
    const int w = windowWidth(f), h = windowHeight(f);
    std::vector<unsigned char> bottomUp(static_cast<size_t>(w) * static_cast<size_t>(h) * 4), rgba(bottomUp.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; y++) memcpy(&rgba[static_cast<size_t>(y) * row], &bottomUp[static_cast<size_t>(h - 1 - y) * row], row);
    return rgba;
}

void panelSize(const Panel &panel, int &width, int &height) {
    width = height = 0;
    for (const Control *c : panel.controls) {
        width = std::max(width, c->x + c->w + 5);
        height = std::max(height, c->y + c->h + 5);
    }
    height = std::max(height, panel.height);
}

int windowWidth(const FrontEnd &f) { return static_cast<int>(lroundf(static_cast<float>(f.width) * f.scale)); }
int windowHeight(const FrontEnd &f) { return static_cast<int>(lroundf(static_cast<float>(f.height) * f.scale)); }

bool setUpFrontEnd(FrontEnd &f, const PanelControls &ui, float scale, std::string &why) {
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetError();  // a context before 3.2 knows no profile: it is a compatible one
    if (profile & GL_CONTEXT_CORE_PROFILE_BIT)
        return why = "the OpenGL context has a core profile, whose missing fixed pipeline would leave the view empty", false;
    f.ui = ui;
    f.scale = scale;
    panelSize(*ui.panel, f.width, f.height);

    f.imgui = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no files of its own
    io.LogFilename = nullptr;
    ImFontConfig font;
    font.SizePixels = FONT_PIXELS * scale;
    io.Fonts->AddFontDefault(&font);
    ImGui::StyleColorsDark();
    ImGuiStyle &style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0;
    style.FramePadding = ImVec2(4, 3);
    style.ScaleAllSizes(scale);
    ImGui_ImplOpenGL2_Init();

    const Control &view = *ui.view;
    glGenTextures(1, &f.viewTexture);
    glBindTexture(GL_TEXTURE_2D, f.viewTexture);
    // The view's pixels enlarged without smoothing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::vector<unsigned char> grey(static_cast<size_t>(view.desc.area.width) * view.desc.area.height * 3, 60);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, view.desc.area.width, view.desc.area.height, 0, GL_RGB, GL_UNSIGNED_BYTE, grey.data());
    glGenFramebuffers(1, &f.viewFramebuffer);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, f.viewFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.viewTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (!complete) {
        tearDownFrontEnd(f);
        return why = "the OpenGL context cannot draw into a texture", false;
    }
    return true;
}

void tearDownFrontEnd(FrontEnd &f) {
    if (!f.imgui) return;
    ImGui::SetCurrentContext(f.imgui);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext(f.imgui);
    f.imgui = nullptr;
    if (f.viewFramebuffer) glDeleteFramebuffers(1, &f.viewFramebuffer);
    if (f.viewTexture) glDeleteTextures(1, &f.viewTexture);
    f.viewFramebuffer = f.viewTexture = 0;
}

void useFrontEnd(FrontEnd &f) {
    Host &h = host();
    h.drawOpenGL = [&f](Control &view, int mode) { drawView(f, view, mode); };
    h.askMenu = [&f](const Menu &menu, int initialItem) {
        Modal m;
        m.menu = &menu;
        m.initialItem = initialItem;
        runModal(f, m);
        return m.answer;
    };
    h.showMessage = [&f](const std::string &text, const std::string &title) {
        Modal m;
        m.text = text;
        m.title = title;
        runModal(f, m);
    };
}

void runWhileWorking(FrontEnd &f, const std::string &what, const std::function<void()> &work, const std::function<void()> &stop) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
        if (f.wake) f.wake();
    });
    Modal m;
    m.text = what;
    m.finished = &finished;
    runModal(f, m);
    if (!finished) stop();  // closed meanwhile: the work is ended, not waited out
    worker.join();
}

void runFrame(FrontEnd &f, const InputFrame &input) {
    if (input.close) f.closed = true;
    if (input.down && !f.pointer.down) f.notices.clear();  // seen
    f.pointer = input;
    if (!f.closed) frame(f, input, nullptr);
}

void runFrames(FrontEnd &f) {
    InputFrame in;
    while (!f.closed && f.nextFrame && f.nextFrame(in)) runFrame(f, in);
}

}  // namespace standin
