// options_menu.cpp: the options menu. Each option's state shows as the host's icon before its
// name: checked for on, unchecked for off.
#include "panel/options_menu.h"

#include "engine/histogram.h"
#include "engine/viewer_state.h"
#include "engine/image_list.h"

enum { OPTION_INFO, OPTION_AUTOUPDATE, OPTION_RECALC_ZOOM, OPTION_QUICKHISTO, OPTION_COUNT };

static const char *const optionsItems[] = {"Info", "Autoupdate", "ReCalc Zoom", "QuickHisto", nullptr};
const OptionsList optionsList = {OPTION_COUNT, optionsItems};

const char infoText[] =
    "tallomira\n"
    "\n"
    "Red, green and blue histograms of the host's images, HDR included.\n"
    "Zoom, shift, probe and select in the view to look closer.\n"
    "use at own risk, and have fun.";

int optionsMenuCount(void *userData) {
    return userData ? static_cast<const OptionsList *>(userData)->count : 0;
}

const char *optionsMenuName(void *userData, int index) {
    const OptionsList *list = static_cast<const OptionsList *>(userData);
    if (!list || index < 0 || index >= list->count) return nullptr;
    switch (index) {
    case OPTION_AUTOUPDATE: return viewer.autoUpdate ? ICON_CHECKED " Autoupdate" : ICON_UNCHECKED " Autoupdate";
    case OPTION_RECALC_ZOOM: return viewer.recalcZoom ? ICON_CHECKED " ReCalc Zoom" : ICON_UNCHECKED " ReCalc Zoom";
    // Spelt "Quickhisto" here, as the menu has always shown it, while the item list holds
    // "QuickHisto": the list's own entries 1 to 3 are never shown.
    case OPTION_QUICKHISTO: return viewer.quickHisto ? ICON_CHECKED " Quickhisto" : ICON_UNCHECKED " Quickhisto";
    default: return list->items[index];
    }
}

void onOptionsButton(void *, void *) {
    ViewerState &s = viewer;
    int choice = -1;
    // The menu is deployed on the panel it was made with; once that panel is destroyed neither
    // is known any more, and the button opens nothing.
    if (s.contextMenuFuncs && s.optionsMenu && s.controlsPanel)
        choice = s.contextMenuFuncs->menuDeploy(s.optionsMenu, s.controlsPanel, s.optionsInitialItem);
    if (choice != -1) s.optionsInitialItem = choice;

    switch (choice) {
    case OPTION_INFO:
        if (s.messageFuncs) s.messageFuncs->messageInfo(infoText, "Info");
        break;
    case OPTION_AUTOUPDATE:
        if (!s.autoUpdate) {
            s.autoUpdate = true;
            s.quickHisto = true;
            if (s.currentImage) watchImageChanges(IMAGE_CHANGE_REGISTER);
        } else {
            s.autoUpdate = false;
            watchImageChanges(IMAGE_CHANGE_UNREGISTER);
        }
        break;
    case OPTION_RECALC_ZOOM:
        if (!s.recalcZoom) {
            s.quickHisto = true;
            s.recalcZoom = true;
        } else {
            s.recalcZoom = false;
        }
        break;
    case OPTION_QUICKHISTO:
        s.quickHisto = !s.quickHisto;
        break;
    default:
        break;  // closed without a choice
    }
    computeHistogram();
    controlRender(s.histView);
}
