// viewer_state.cpp: the one ViewerState.
#include "engine/viewer_state.h"

ViewerState viewer;

// Nulls the panel, its options menu and every control handle, so later control calls do nothing;
// the menu's description, its initial item and all other state are kept.
void forgetControls() {
    viewer.controlsPanel = nullptr;
    viewer.optionsMenu = nullptr;
    viewer.imagePopup = viewer.histView = viewer.optionsButton = nullptr;
    viewer.channelChoice = viewer.rangeChoice = nullptr;
    viewer.hZoomDrag = viewer.vZoomDrag = viewer.offsetDrag = nullptr;
    viewer.resetButton = viewer.selectionButton = nullptr;
    viewer.highField = viewer.lowField = viewer.posField = viewer.valField = nullptr;
}
