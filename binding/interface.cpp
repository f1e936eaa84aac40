// interface.cpp: the "MasterInterface" server: looks up the host services, builds the panel
// for the instance, opens it non-modally and installs the panel's mouse callback.
#include "binding/binding.h"
#include "engine/viewer_state.h"
#include "navigation/probe.h"
#include "panel/build_panel.h"

namespace {

// The panel takes the mouse (its callbacks are called at all) and follows moves without a
// button (the probe), takes Enter and Esc, has no Continue button and may be resized.
constexpr int PANEL_OPEN_FLAGS =
    PANEL_MOUSE_TRAP | PANEL_PASS_KEYS | PANEL_NO_CONTINUE | PANEL_RESIZABLE | PANEL_MOUSE_TRACK;

// Asks for the service by its first name, then by the newer names of later host releases, in
// turn; answers the first table that comes, or null.
template <size_t N>
void *lookUp(GlobalLookup global, const char *const (&names)[N]) {
    for (const char *name : names)
        if (void *table = global(name, 0)) return table;
    return nullptr;
}

constexpr const char *PANEL_NAMES[] = SERVICE_PANELS_NAMES;
constexpr const char *MESSAGE_NAMES[] = SERVICE_MESSAGES_NAMES;
constexpr const char *IMAGE_UTIL_NAMES[] = SERVICE_IMAGE_UTIL_NAMES;
constexpr const char *IMAGE_LIST_NAMES[] = SERVICE_IMAGE_LIST_NAMES;
constexpr const char *FILE_REQUEST_NAMES[] = SERVICE_FILE_REQUEST_NAMES;
constexpr const char *CONTEXT_MENU_NAMES[] = SERVICE_CONTEXT_MENU_NAMES;

// The host's options callback. The panel was built and opened by the activation itself, so
// this answers no error and never builds a second one.
const char *interfaceOptions(void *) { return nullptr; }

}  // namespace

int interfaceActivate(int version, GlobalLookup global, void *local, void *) {
    if (version != SERVER_VERSION) return AFUNC_BADVERSION;
    InterfaceRecord *record = static_cast<InterfaceRecord *>(local);
    if (!global || !record) return AFUNC_BADGLOBAL;
    // The host reads its options callback when no panel of its own is set: the panel here is
    // one of the panel services', so `options` is set and the other two are null.
    HistInstance *inst = static_cast<HistInstance *>(record->instance);
    record->panel = nullptr;
    record->options = interfaceOptions;
    record->command = nullptr;
    ViewerState &s = viewer;

    s.panelFuncs = static_cast<PanelFuncs *>(lookUp(global, PANEL_NAMES));
    if (s.panelFuncs) s.panelFuncs->globalFun = global;
    s.messageFuncs = static_cast<MessageFuncs *>(lookUp(global, MESSAGE_NAMES));
    s.imageUtil = lookUp(global, IMAGE_UTIL_NAMES);
    s.imageList = static_cast<ImageListFuncs *>(lookUp(global, IMAGE_LIST_NAMES));
    s.fileRequest = lookUp(global, FILE_REQUEST_NAMES);
    s.contextMenuFuncs = static_cast<ContextMenuFuncs *>(lookUp(global, CONTEXT_MENU_NAMES));
    if (!s.panelFuncs || !s.messageFuncs || !s.imageUtil || !s.imageList || !s.fileRequest || !s.contextMenuFuncs)
        return AFUNC_BADGLOBAL;

    // The panel services are looked up a second time: a host may answer each lookup with a
    // fresh table, and the one kept must be the table the panel is built through.
    s.panelFuncs = static_cast<PanelFuncs *>(lookUp(global, PANEL_NAMES));
    if (!s.panelFuncs) return AFUNC_BADGLOBAL;
    s.panelFuncs->globalFun = global;

    if (!inst) return AFUNC_BADGLOBAL;
    inst->panel = buildPanel(inst);
    if (!inst->panel) return AFUNC_BADGLOBAL;
    inst->optionsMenu = s.optionsMenu;  // made with this panel, destroyed with it

    s.panelFuncs->panelOpen(inst->panel, PANEL_OPEN_FLAGS);
    void *mouse = reinterpret_cast<void *>(onViewMouse);
    s.panelFuncs->panelSet(inst->panel, PAN_MOUSEMOVE, mouse);
    s.panelFuncs->panelSet(inst->panel, PAN_MOUSEBUTTON, mouse);
    return AFUNC_OK;
}
