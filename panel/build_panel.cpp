// build_panel.cpp: the panel build. One ControlDesc serves every controlAdd in turn: each
// control sets its type code and the payload words it needs; the others keep what the previous
// control left. Positions are formulas over the sizes the host reports for the controls.
#include "panel/build_panel.h"

#include <stdint.h>
#include <string.h>

#include "engine/viewer_state.h"
#include "navigation/probe.h"
#include "navigation/view_controls.h"
#include "panel/image_chooser.h"
#include "panel/options_menu.h"
#include "render/draw.h"

static const char *channelItems[] = {"BW", "R", "G", "B", nullptr};
static const char *rangeItems[] = {"HDR", "LDR", nullptr};

namespace {

// The layout, in pixels, over the sizes the host reports. The view sits under the chooser; the
// bottom row of buttons begins this far above the view's reported bottom, and each button of it
// after the first this far left of the end of the one before: the host's buttons have a margin
// of their own, which the rows overlap. The read-out rows begin under the Selection button.
constexpr int CHOOSER_TO_VIEW = 1;     // between the chooser's bottom and the view's top
constexpr int CHOOSER_TO_CHOICE = 2;   // between the chooser and the channel choice
constexpr int ROW_OVERLAP = 5;
constexpr int POS_TO_VAL = 2;          // between the Pos and the Val fields
constexpr int PANEL_BOTTOM = 45;       // below the Reset button's bottom, with the read-outs
constexpr int CHOOSER_WIDTH = 100;
constexpr int MENU_WIDTH = 200;
// Sizes the host takes for drag buttons: -1 is its own width or height, 0 none.
constexpr int HOST_SIZE = -1;

int widthOf(void *control) { return controlGetInt(control, CTL_W); }
int heightOf(void *control) { return controlGetInt(control, CTL_H); }

// Layout sums are formed wide and held in the int range, whatever sizes the host reports.
int pixels(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v); }

void place(void *control, int64_t x, int64_t y) {
    controlSetInt(control, CTL_X, pixels(x));
    controlSetInt(control, CTL_Y, pixels(y));
}

// User data first (no callback reads it), then the callback.
void install(void *control, ControlEvent callback, void *userData) {
    controlSetPointer(control, CTL_USERDATA, userData);
    controlSetPointer(control, CTL_EVENT, reinterpret_cast<void *>(callback));
}

void *addControl(void *panel, const char *typeName, ControlDesc *desc, const char *label) {
    return viewer.panelFuncs->controlAdd(panel, typeName, desc, label);
}

}  // namespace

void *buildPanel(void *) {
    ViewerState &s = viewer;
    if (!s.panelFuncs || !s.contextMenuFuncs) return nullptr;

    // The host may read any word of a description, and menuCreate reads the popup variant
    // whole: its three further callbacks stay null.
    memset(&s.optionsMenuDesc, 0, sizeof s.optionsMenuDesc);
    s.optionsMenuDesc.popup.type = DESC_POPUP;
    s.optionsMenuDesc.popup.width = MENU_WIDTH;
    s.optionsMenuDesc.popup.count = optionsMenuCount;
    s.optionsMenuDesc.popup.name = optionsMenuName;
    s.pendingRecompute = false;

    void *menu = s.contextMenuFuncs->menuCreate(&s.optionsMenuDesc, const_cast<OptionsList *>(&optionsList));
    if (!menu) return nullptr;
    void *panel = s.panelFuncs->panelCreate("Tallomira v" TALLOMIRA_VERSION, nullptr);
    if (!panel) {
        // A menu belongs to a panel and is freed with it: without one it could never be.
        s.contextMenuFuncs->menuDestroy(menu);
        return nullptr;
    }
    s.optionsMenu = menu;

    // One description serves every control in turn, zeroed before the first.
    ControlDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.popup.type = DESC_POPUP;
    desc.popup.width = CHOOSER_WIDTH;
    desc.popup.count = imagePopupCount;
    desc.popup.name = imagePopupName;
    s.imagePopup = addControl(panel, "CustomPopupControl", &desc, "");
    const int popupW = widthOf(s.imagePopup), popupH = heightOf(s.imagePopup);

    desc.area.type = DESC_AREA;
    desc.area.width = s.viewWidth;
    desc.area.height = s.viewHeight;
    s.histView = addControl(panel, "OpenGLControl", &desc, "");

    desc.type = DESC_BUTTON;
    s.optionsButton = addControl(panel, "ButtonControl", &desc, ICON_OPTIONS " Options");

    desc.choice.type = DESC_CHOICE;
    desc.choice.items = channelItems;
    desc.choice.vertical = 0;
    s.channelChoice = addControl(panel, "ChoiceControl", &desc, "");
    desc.choice.items = rangeItems;
    desc.choice.vertical = 0;
    s.rangeChoice = addControl(panel, "ChoiceControl", &desc, "");

    desc.area.type = DESC_AREA;
    desc.area.width = HOST_SIZE;  // horizontal
    desc.area.height = 0;
    s.hZoomDrag = addControl(panel, "DragButtonControl", &desc, "");
    const int hZoomW = widthOf(s.hZoomDrag), hZoomH = heightOf(s.hZoomDrag);
    desc.area.width = 0;
    desc.area.height = HOST_SIZE;  // vertical
    s.vZoomDrag = addControl(panel, "DragButtonControl", &desc, "");
    desc.area.width = hZoomW;
    desc.area.height = hZoomH;
    s.offsetDrag = addControl(panel, "DragButtonControl", &desc, "");

    desc.type = DESC_BUTTON;
    s.resetButton = addControl(panel, "ButtonControl", &desc, "Reset");
    s.selectionButton = addControl(panel, "ButtonControl", &desc, "Selection");

    desc.edit.type = DESC_EDIT;
    desc.edit.width = READOUT_LENGTH;
    s.highField = addControl(panel, "EditControl", &desc, "High: ");
    s.lowField = addControl(panel, "EditControl", &desc, "Low : ");
    s.posField = addControl(panel, "EditControl", &desc, "Pos: ");
    s.valField = addControl(panel, "EditControl", &desc, "Val: ");
    s.controlsPanel = panel;

    const char dash[READOUT_LENGTH] = "-";  // a buffer of the length the value declares
    void *const fields[] = {s.highField, s.lowField, s.posField, s.valField};
    for (void *field : fields) controlSetText(field, dash, READOUT_LENGTH);

    const int viewW = widthOf(s.histView), viewH = heightOf(s.histView);
    const int optionsW = widthOf(s.optionsButton);
    const int rangeW = widthOf(s.rangeChoice);
    const int vZoomW = widthOf(s.vZoomDrag);
    const int offsetW = widthOf(s.offsetDrag);
    const int selectionW = widthOf(s.selectionButton);
    const int lowW = widthOf(s.lowField);
    const int posW = widthOf(s.posField);
    const int resetH = heightOf(s.resetButton);
    const int selectionH = heightOf(s.selectionButton);
    const int highH = heightOf(s.highField);

    s.viewTop = pixels(int64_t{popupH} + CHOOSER_TO_VIEW);

    // R is the top of the bottom row, E the top of the read-out rows (under the Selection button).
    // The bottom row's buttons after the first start from the horizontal zoom's width, not from
    // viewLeft, so each begins ROW_OVERLAP left of the end of the one before.
    const int64_t left = s.viewLeft, top = s.viewTop;
    const int64_t R = top + viewH - ROW_OVERLAP;
    const int64_t E = R + selectionH;
    place(s.imagePopup, 0, 0);
    place(s.histView, left, top);
    place(s.optionsButton, left + viewW - optionsW, 0);
    place(s.channelChoice, int64_t{popupW} + CHOOSER_TO_CHOICE, 0);
    place(s.rangeChoice, left + viewW - rangeW, R);
    place(s.hZoomDrag, left, R);
    int64_t x = hZoomW;
    place(s.vZoomDrag, x, R);
    x += vZoomW - ROW_OVERLAP;
    place(s.offsetDrag, x, R);
    x += offsetW - ROW_OVERLAP;
    place(s.selectionButton, x, R);
    x += selectionW - ROW_OVERLAP;
    place(s.resetButton, x, R);
    place(s.highField, left, E);
    place(s.lowField, left, E + highH);
    place(s.posField, left + lowW, E);
    place(s.valField, left + lowW + posW + POS_TO_VAL, E);

    controlSetInt(s.channelChoice, CTL_VALUE, static_cast<int>(s.channel));
    controlSetInt(s.rangeChoice, CTL_VALUE, static_cast<int>(s.rangeMode));

    s.lastVZoomDrag = 0;
    s.lastOffsetDrag = 0;
    s.vZoom = 1.0f;
    s.hZoom = 1.0f;
    s.hOffset = 0.0f;
    controlSetInt(s.vZoomDrag, CTL_VALUE, s.lastVZoomDrag);

    install(s.imagePopup, onImageChosen, panel);
    install(s.histView, drawView, nullptr);
    // The host may also paint the view through its draw callback, whenever it needs to.
    controlSetPointer(s.histView, CTL_DRAW, reinterpret_cast<void *>(onViewDraw));
    install(s.optionsButton, onOptionsButton, panel);
    install(s.channelChoice, onChannelChosen, panel);
    install(s.rangeChoice, onRangeChosen, panel);
    install(s.hZoomDrag, onHZoomDrag, panel);
    install(s.vZoomDrag, onVZoomDrag, panel);
    install(s.offsetDrag, onOffsetDrag, panel);
    install(s.resetButton, onReset, panel);
    install(s.selectionButton, onSelection, panel);

    int height = pixels(top + viewH + resetH + PANEL_BOTTOM);
    s.panelFuncs->panelSet(panel, PAN_H, &height);
    return panel;
}
