// control_text.cpp: see control_text.h.
#include "standin/control_text.h"

#include <string.h>

#include <utility>

namespace standin {

std::string shownLabel(const std::string &label) {
    // Only labels that begin with the icon byte are rewritten; empty and plain labels come back
    // unchanged.
    if (label.empty() || label[0] != '\003') return label;
    // The checked and unchecked icons are matched by their full prefix, which is swapped for "[x]"
    // or "[ ]", keeping the rest of the label.
    for (const auto &icon : {std::make_pair(ICON_CHECKED, "[x]"), std::make_pair(ICON_UNCHECKED, "[ ]")})
        if (label.compare(0, strlen(icon.first), icon.first) == 0) return icon.second + label.substr(strlen(icon.first));
    // For any other icon, everything up to the first ')' is dropped; with no ')', only the leading
    // byte goes.
    const size_t close = label.find(')');
    return "[i]" + (close == std::string::npos ? label.substr(1) : label.substr(close + 1));
}

std::string shownText(const Control &c) {
    if (c.type == "EditControl") return c.text;
    // A choice whose value is outside its items shows nothing.
    if (c.type == "ChoiceControl")
        return c.value >= 0 && c.value < static_cast<int>(c.items.size()) ? c.items[static_cast<size_t>(c.value)] : "";
    if (c.type == "DragButtonControl") return std::to_string(c.value);
    if (c.type == "CustomPopupControl" && c.desc.popup.name) {
        const char *name = c.desc.popup.name(c.userData, c.value);
        // The name callback returns null past the end of the list, which shows as empty text.
        return name ? name : "";
    }
    return "";
}

}  // namespace standin
