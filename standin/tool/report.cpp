// report.cpp: the report as text lines or as JSON.
#include "standin/tool/report.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "standin/host.h"
#include "standin/control_text.h"

namespace standin {

namespace {

// Text as JSON: a byte sequence that is not UTF-8 (a file name may hold any bytes) becomes the
// replacement character, so that the report stays valid JSON.
std::string jsonString(const std::string &s) {
    // Walks s one UTF-8 sequence at a time. Valid multibyte sequences are copied unchanged;
    // invalid bytes become U+FFFD.
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and
        // 11110xxx 4. A continuation byte, or 0xF8 and above, gives 0 and so is invalid.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= s.size();
        // Each following byte must be a continuation byte of the form 10xxxxxx.
        for (size_t k = 1; valid && k < length; k++) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // No overlong forms, surrogates or values past U+10FFFF.
            uint32_t code = c & (0x7F >> length);
            for (size_t k = 1; k < length; k++) code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        // Only the lead byte is replaced, and the next byte is then judged on its own, so a
        // truncated E2 82 becomes two replacement characters.
        if (!valid) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        if (length > 1) {
            out.append(s, i, length);
            i += length;
            continue;
        }
        i++;
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// A number as JSON: a whole number as one (a count of 890 is "890", not "8.9e+02"), any other
// as the shortest text that reads back as the same double; null for what JSON cannot hold (NaN
// and the infinities).
std::string jsonNumber(double v) {
    // v != v catches NaN; anything beyond the largest finite double is an infinity.
    if (v != v || v > 1.7976931348623157e308 || v < -1.7976931348623157e308) return "null";
    char text[64];
    // Whole numbers below 2^53 in size are printed in full, with no exponent.
    if (fabs(v) < 9007199254740992.0 && v == floor(v)) {  // below 2^53, every whole number is exact
        snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    // Tries 1 to 17 significant digits and keeps the first text that reads back equal: 0.1 stops
    // at "0.1". Seventeen digits always round-trip a double, so the loop ends with a good text.
    for (int digits = 1; digits <= 17; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, v);
        if (strtod(text, nullptr) == v) break;
    }
    return text;
}

// A read-out's text as a number, or null when it is not one ("-" before anything was shown).
std::string readoutNumber(const std::string &text) {
    char *end = nullptr;
    const double v = strtod(text.c_str(), &end);
    // strtod skips leading spaces, but any text after the number makes the result null, so "-" and
    // "12 px" both give null.
    return !text.empty() && end && *end == '\0' ? jsonNumber(v) : "null";
}

std::string jsonBins(const float *bins) {
    std::string s = "[";
    // Writes HISTOGRAM_BINS entries, each float widened to double before formatting.
    for (int i = 0; i < HISTOGRAM_BINS; i++) s += (i ? ", " : "") + jsonNumber(bins[i]);
    return s + "]";
}

}  // namespace

// Reads the controls' current state and the host's image list. When counted is set and the chooser
// names an image, it counts that image's histogram itself, using the range and QuickHisto state
// the panel shows.
Report makeReport(const PanelControls &ui, bool counted) {
    Report r;
    r.imageIndex = ui.chooser->value;
    r.image = shownText(*ui.chooser);
    if (r.image.empty()) r.image = "none";  // an item past the end of the list: the plug-in chose none
    for (const Image *image : host().images) r.images.push_back(image->name);
    r.channel = shownText(*ui.channel);
    r.range = shownText(*ui.range);
    // Trailing spaces and colons are trimmed from the labels, so "High: " is reported as "High".
    for (Control *field : {ui.high, ui.low, ui.pos, ui.val}) {
        std::string label = field->label;
        while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.pop_back();
        r.readouts.push_back({label, field->text});
    }
    // The options menu's items as the host would show them now.
    bool quickHisto = false;
    if (!host().menus.empty()) {
        // The most recently added menu is taken as the options menu; items are read from 1 upward,
        // at most 63 of them.
        const Menu &menu = *host().menus.back();
        const int count = menu.desc.popup.count ? menu.desc.popup.count(menu.userData) : 0;
        for (int i = 1; i < count && i < 64; i++) {
            const char *name = menu.desc.popup.name(menu.userData, i);
            const std::string shown = shownLabel(name ? name : "");
            // Labels too short to hold a box prefix and a name are skipped. Otherwise the first
            // four characters are dropped and a "[x]" prefix means on: "[x] Info" gives {"Info",
            // true}.
            if (shown.size() <= 4) continue;
            r.options.push_back({shown.substr(4), shown.compare(0, 3, "[x]") == 0});
            // QuickHisto is identified only by its position, as item 3.
            if (i == 3) quickHisto = r.options.back().second;
        }
    }
    const int index = r.imageIndex;
    // The chooser counts from 1, with item 0 meaning none, so index N is images[N - 1].
    if (counted && index >= 1 && index <= static_cast<int>(host().images.size())) {
        const Image &image = *host().images[static_cast<size_t>(index - 1)];
        // An image without a positive size is counted as 0 by 0.
        const bool empty = image.width <= 0 || image.height <= 0;
        {
            HistogramRules rules;
            rules.hdr = ui.range->value == 0;
            rules.quickHisto = quickHisto;
            r.histogram = histogramOfPixels([&image](int x, int y, float rgb[3]) { pixelOf(image, x, y, rgb); },
                                            empty ? 0 : image.width, empty ? 0 : image.height, rules);
            r.counted = true;
        }
    }
    // Read after the count above.
    r.pixelReads = pixelCalls();
    return r;
}

void printReport(const Report &r, bool json) {
    // The JSON is built in one string and written with a single fputs.
    if (json) {
        std::string s = "{\n  \"image\": " + jsonString(r.image) + ",\n  \"imageIndex\": " + std::to_string(r.imageIndex);
        s += ",\n  \"images\": [";
        for (size_t i = 0; i < r.images.size(); i++) s += (i ? ", " : "") + jsonString(r.images[i]);
        s += "],\n  \"channel\": " + jsonString(r.channel) + ",\n  \"range\": " + jsonString(r.range);
        s += ",\n  \"readouts\": {";
        for (size_t i = 0; i < r.readouts.size(); i++)
            s += (i ? ", " : "") + jsonString(r.readouts[i].first) + ": " + readoutNumber(r.readouts[i].second);
        s += "},\n  \"readoutTexts\": {";
        for (size_t i = 0; i < r.readouts.size(); i++)
            s += (i ? ", " : "") + jsonString(r.readouts[i].first) + ": " + jsonString(r.readouts[i].second);
        s += "},\n  \"options\": {";
        for (size_t i = 0; i < r.options.size(); i++)
            s += (i ? ", " : "") + jsonString(r.options[i].first) + ": " + (r.options[i].second ? "true" : "false");
        s += "},\n  \"histogram\": ";
        if (r.counted) {
            const ImageHistogram &h = r.histogram;
            // The vertical scale maps the tallest bin to 256, so a maxAll of 512 gives 0.5; with
            // every bin empty it is 1.
            const double vertical = h.maxAll > 0.0f ? static_cast<double>(256.0f / h.maxAll) : 1.0;
            s += "{\n    \"sampledPixels\": " + std::to_string(h.samples) + ",\n    \"peak\": ";
            // The peak is reported only for the HDR range, and null otherwise.
            s += (r.range == "HDR" ? jsonNumber(h.peak) : std::string("null")) + ",\n    \"rangeScale\": " + jsonNumber(h.rangeScale);
            s += ",\n    \"verticalScale\": " + jsonNumber(vertical);
            s += ",\n    \"max\": {\"R\": " + jsonNumber(h.max[0]) + ", \"G\": " + jsonNumber(h.max[1]) + ", \"B\": " +
                 jsonNumber(h.max[2]) + ", \"all\": " + jsonNumber(h.maxAll) + "}";
            s += ",\n    \"R\": " + jsonBins(h.bins[0]) + ",\n    \"G\": " + jsonBins(h.bins[1]) + ",\n    \"B\": " + jsonBins(h.bins[2]);
            s += "\n  }";
        } else {
            s += "null";
        }
        s += ",\n  \"pixelReads\": " + std::to_string(r.pixelReads);
        s += ",\n  \"view\": " + (r.viewPng.empty() ? std::string("null") : jsonString(r.viewPng));
        // panelPng is always written as a string, whereas view is null when no view was rendered.
        s += ",\n  \"panel\": " + jsonString(r.panelPng) + "\n}\n";
        fputs(s.c_str(), stdout);
        return;
    }
    printf("image:   %s (item %d)\n", printable(r.image).c_str(), r.imageIndex);
    printf("channel: %s\nrange:   %s\n", r.channel.c_str(), r.range.c_str());
    for (const auto &readout : r.readouts)
        printf("%-5s %s\n", (readout.first + ":").c_str(), printable(readout.second).c_str());
    printf("options:");
    for (const auto &option : r.options) printf(" %s %s;", option.first.c_str(), option.second ? "on" : "off");
    printf("\npixel reads: %lld\n", r.pixelReads);
    // Without a view picture, the reason stored in notRendered is printed instead.
    if (r.viewPng.empty()) printf("view:    not rendered (%s)\n", r.notRendered.c_str());
    else printf("view:    %s\n", printable(r.viewPng).c_str());
    printf("panel:   %s\n", printable(r.panelPng).c_str());
}

}  // namespace standin
