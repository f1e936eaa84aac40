// panels.cpp: the stand-in "LWPanelServices", "ContextMenuServices" and "Info Messages 2".
//
// Panels, controls and menus are never freed before resetHost(): a destroyed one is marked dead,
// and any call into it stops the process with a message, so a module that reaches a control of a
// destroyed panel fails loudly instead of corrupting memory. Records are read (and values
// written) whole, at the host's size, and each must carry the type code its use takes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "standin/host.h"
#include "standin/services.h"

namespace standin {

namespace {

[[noreturn]] void fail(const char *what, const std::string &name) { hostFault(std::string(what) + " (" + name + ")"); }

Control *liveControl(void *handle, const char *op) {
    Control *control = static_cast<Control *>(handle);
    if (!control) fail(op, "null control");
    if (!control->alive) fail(op, "a control of a destroyed panel: " + control->type + " \"" + control->label + "\"");
    return control;
}

Panel *livePanel(void *handle, const char *op) {
    Panel *panel = static_cast<Panel *>(handle);
    if (!panel) fail(op, "null panel");
    if (!panel->alive) fail(op, "a destroyed panel \"" + panel->title + "\"");
    return panel;
}

Menu *liveMenu(void *handle, const char *op) {
    Menu *menu = static_cast<Menu *>(handle);
    if (!menu) fail(op, "null menu");
    if (!menu->alive) fail(op, "a menu that was destroyed");
    return menu;
}

void record(const char *what, const Control *control, int tag, std::string detail = {}) {
    Host &h = host();
    if (h.recordCalls) h.calls.push_back({what, control ? control->index : -1, tag, std::move(detail)});
}

// The host reads and writes the whole of a record it is handed: a record smaller than the
// host's is read (and, for values, written) past its end, which the sanitizer build reports.
template <class Record>
Record wholeRecord(const Record *given, const char *op) {
    if (!given) fail(op, "null record");
    Record copy;
    memcpy(&copy, given, sizeof copy);
    return copy;
}

// The description type code each control type takes.
int descTypeOf(const std::string &type) {
    if (type == "EditControl") return DESC_EDIT;
    if (type == "ButtonControl") return DESC_BUTTON;
    if (type == "ChoiceControl") return DESC_CHOICE;
    if (type == "CustomPopupControl") return DESC_POPUP;
    if (type == "OpenGLControl" || type == "DragButtonControl") return DESC_AREA;
    return -1;
}

int labelPixels(const std::string &label) {
    if (!label.empty() && label[0] == '\003') {
        size_t close = label.find(')');
        if (close != std::string::npos) return 16 + 7 * static_cast<int>(label.size() - close - 1);
    }
    return 7 * static_cast<int>(label.size());
}

void defaultSize(Control &c) {
    const ControlDesc &d = c.desc;
    c.h = 20;
    if (c.type == "CustomPopupControl") {
        c.w = d.popup.width + 20;
    } else if (c.type == "OpenGLControl") {
        c.w = d.area.width;
        c.h = d.area.height;
    } else if (c.type == "ButtonControl") {
        c.w = labelPixels(c.label) + 16;
    } else if (c.type == "ChoiceControl") {
        c.w = 0;
        for (const std::string &item : c.items) c.w += 7 * static_cast<int>(item.size()) + 14;
    } else if (c.type == "DragButtonControl") {
        if (d.area.width == -1) c.w = 24;
        else if (d.area.height == -1) c.w = 20, c.h = 24;
        else c.w = d.area.width, c.h = d.area.height;
    } else if (c.type == "EditControl") {
        c.w = labelPixels(c.label) + 7 * d.edit.width + 8;
    } else {
        c.w = 20;
    }
}

int intOf(const Control &c, int tag) {
    switch (tag) {
    case CTL_X: return c.x;
    case CTL_Y: return c.y;
    case CTL_W: return c.w;
    case CTL_H: return c.h;
    default: return c.value;
    }
}

void controlDraw(void *handle, int mode) {
    Control *c = liveControl(handle, "controlDraw");
    c->draws++;
    record("draw", c, mode);
    if (c->type == "OpenGLControl" && (c->event || c->draw)) {
        if (host().drawOpenGL) host().drawOpenGL(*c, mode);
        else runDrawCallback(*c, mode);
    }
}

// The host answers a whole variant of the value's type, its default included: a drag button an
// int vector (dx, dy and a count: the value is the first), an edit field its text, a choice
// or a size an int, a callback or user data a pointer.
void controlGet(void *handle, int tag, ControlValue *value) {
    Control *c = liveControl(handle, "controlGet");
    record("get", c, tag);
    ControlValue asked = wholeRecord(value, "controlGet"), answer;
    memset(&answer, 0, sizeof answer);
    if (tag == CTL_VALUE && c->type == "DragButtonControl") {
        answer.ivec.type = VALUE_IVEC;
        answer.ivec.val[0] = c->value;
        answer.ivec.val[2] = c->events;
        answer.ivec.defaultValue = c->defaultValue;
    } else if (tag == CTL_VALUE && c->type == "EditControl") {
        answer.str = asked.str;
        answer.str.type = VALUE_STRING;
        if (asked.str.buf && asked.str.bufLen > 0)
            snprintf(asked.str.buf, static_cast<size_t>(asked.str.bufLen), "%s", c->text.c_str());
    } else if (tag == CTL_EVENT || tag == CTL_DRAW || tag == CTL_USERDATA) {
        answer.ptr.type = VALUE_INT;
        answer.ptr.ptr = tag == CTL_EVENT ? reinterpret_cast<void *>(c->event)
                         : tag == CTL_DRAW ? reinterpret_cast<void *>(c->draw) : c->userData;
    } else {
        answer.intv.type = VALUE_INT;
        answer.intv.value = intOf(*c, tag);
        answer.intv.defaultValue = tag == CTL_VALUE ? c->defaultValue : 0;
    }
    memcpy(value, &answer, sizeof answer);
}

void controlSet(void *handle, int tag, ControlValue *given) {
    Control *c = liveControl(handle, "controlSet");
    const ControlValue value = wholeRecord(given, "controlSet");
    // Each tag takes a value of one type: a text for an edit field's value, else an int (or a
    // pointer, under type code 2).
    const bool text = tag == CTL_VALUE && c->type == "EditControl";
    const int wanted = text ? VALUE_STRING : VALUE_INT;
    if (value.type != wanted && !(tag == CTL_VALUE && value.type == VALUE_IVEC))
        fail("controlSet", "a value of type " + std::to_string(value.type) + " for tag " + std::to_string(tag) + " of " +
                               c->type + " \"" + c->label + "\"");
    switch (tag) {
    case CTL_X: c->x = value.intv.value; break;
    case CTL_Y: c->y = value.intv.value; break;
    case CTL_EVENT: c->event = reinterpret_cast<ControlEvent>(value.ptr.ptr); break;
    case CTL_DRAW: c->draw = reinterpret_cast<ControlDrawCallback>(value.ptr.ptr); break;
    case CTL_USERDATA: c->userData = value.ptr.ptr; break;
    case CTL_VALUE:
        if (text) {
            const char *chars = value.str.buf ? value.str.buf : "";
            c->text.assign(chars, strnlen(chars, 4096));
            if (host().keepTexts) c->texts.push_back(c->text);
            record("set", c, tag, c->text);
            return;
        }
        c->value = value.type == VALUE_IVEC ? value.ivec.val[0] : value.intv.value;
        break;
    default: break;
    }
    record("set", c, tag, std::to_string(value.intv.value));
}

void *panelCreate(const char *title, void *) {
    Host &h = host();
    record("panelCreate", nullptr, -1, title ? title : "");
    if (h.failPanelCreate) return nullptr;
    h.panels.push_back(std::make_unique<Panel>());
    h.panels.back()->title = title ? title : "";
    return h.panels.back().get();
}

void panelDestroy(void *handle) {
    Panel *panel = livePanel(handle, "panelDestroy");
    if (panel->open) fail("panelDestroy", "a panel that is still open: \"" + panel->title + "\"");
    record("panelDestroy", nullptr, -1, panel->title);
    panel->alive = false;
    panel->open = false;
    for (Control *c : panel->controls) c->alive = false;
}

void panelClose(void *handle) {
    Panel *panel = livePanel(handle, "panelClose");
    record("panelClose", nullptr, -1, panel->title);
    panel->open = false;
    panel->buttonHeld = false;
}

int panelOpen(void *handle, int flags) {
    Panel *panel = livePanel(handle, "panelOpen");
    record("panelOpen", nullptr, flags);
    panel->open = true;
    panel->openFlags = flags;
    return 1;  // non-modal: returns at once, the panel stays open
}

void panelSet(void *handle, int tag, void *value) {
    Panel *panel = livePanel(handle, "panelSet");
    record("panelSet", nullptr, tag);
    if (tag == PAN_H) panel->height = *static_cast<int *>(value);
    if (tag == PAN_MOUSEBUTTON) panel->mouseButton = reinterpret_cast<PanelMouse>(value);
    if (tag == PAN_MOUSEMOVE) panel->mouseMove = reinterpret_cast<PanelMouse>(value);
}

void *controlAdd(void *handle, const char *typeName, ControlDesc *desc, const char *label) {
    Panel *panel = livePanel(handle, "controlAdd");
    Host &h = host();
    h.controls.push_back(std::make_unique<Control>());
    Control &c = *h.controls.back();
    c.ops = {controlDraw, controlGet, controlSet};
    c.panel = panel;
    c.index = static_cast<int>(panel->controls.size());
    c.type = typeName ? typeName : "";
    c.label = label ? label : "";
    c.desc = wholeRecord(desc, "controlAdd");
    if (c.desc.type != descTypeOf(c.type))
        fail("controlAdd", "a description of type " + std::to_string(c.desc.type) + " for a " + c.type);
    if (c.desc.type == DESC_CHOICE && c.desc.choice.items)
        for (int i = 0; i < 64 && c.desc.choice.items[i]; i++) c.items.push_back(c.desc.choice.items[i]);
    defaultSize(c);
    auto size = h.sizeOverrides.find(c.index);
    if (size != h.sizeOverrides.end()) c.w = size->second.first, c.h = size->second.second;
    panel->controls.push_back(&c);
    record("add", &c, -1, c.type);
    return &c;
}

// A context menu's description is the popup variant, read whole: its face, item type and
// submenu callbacks must be null, or the host would call whatever lies there.
void *menuCreate(ControlDesc *desc, void *userData) {
    Host &h = host();
    const ControlDesc d = wholeRecord(desc, "menuCreate");
    if (d.type != DESC_POPUP || !d.popup.count || !d.popup.name)
        fail("menuCreate", "a description that is not a popup of a count and a name callback");
    if (d.popup.face || d.popup.itemType || d.popup.submenu)
        fail("menuCreate", "a popup description whose face, item type or submenu callback is not null");
    if (h.failMenuCreate) return nullptr;
    h.menus.push_back(std::make_unique<Menu>());
    h.menus.back()->desc = d;
    h.menus.back()->userData = userData;
    return h.menus.back().get();
}

int menuDeploy(void *handle, void *panelHandle, int initialItem) {
    Host &h = host();
    Menu *menu = liveMenu(handle, "menuDeploy");
    if (!panelHandle) fail("menuDeploy", "a menu deployed without the panel it belongs to");
    livePanel(panelHandle, "menuDeploy");
    menu->deployments++;
    menu->lastInitialItem = initialItem;
    menu->shownNames.clear();
    const ControlDesc &d = menu->desc;
    const int count = d.popup.count(menu->userData);
    for (int i = 0; i < count && i < 64; i++) {
        const char *name = d.popup.name(menu->userData, i);
        menu->shownNames.push_back(name ? name : "(null)");
    }
    if (h.askMenu) return h.askMenu(*menu, initialItem);
    if (h.menuAnswers.empty()) return -1;
    const int answer = h.menuAnswers.front();
    h.menuAnswers.pop_front();
    return answer;
}

void menuDestroy(void *handle) { liveMenu(handle, "menuDestroy")->alive = false; }

void messageInfo(const char *text, const char *text2) {
    host().infoMessages.push_back({text ? text : "", text2 ? text2 : ""});
    if (host().showMessage) host().showMessage(host().infoMessages.back().first, host().infoMessages.back().second);
}

}  // namespace

PanelFuncs panelFuncs = {panelCreate, panelDestroy, panelOpen, nullptr, nullptr, panelClose, nullptr,
                         panelSet,    controlAdd,   nullptr,   nullptr, nullptr,  nullptr};
ContextMenuFuncs contextMenuFuncs = {menuCreate, menuDeploy, menuDestroy};
MessageFuncs messageFuncs = {messageInfo};

Control *controlOf(void *handle) { return static_cast<Control *>(handle); }

Panel *lastPanel() { return host().panels.empty() ? nullptr : host().panels.back().get(); }

Control *findControl(Panel *panel, const std::string &type, const std::string &label, int nth) {
    if (!panel) return nullptr;
    for (Control *c : panel->controls)
        if (c->type == type && c->label == label && nth-- == 0) return c;
    return nullptr;
}

}  // namespace standin
