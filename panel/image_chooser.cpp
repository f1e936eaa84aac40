// image_chooser.cpp: the chooser keeps no list of its own; count, names and the image behind an
// item are worked out from the host's list at each call (engine/image_list.h).
#include "panel/image_chooser.h"

#include "engine/histogram.h"
#include "engine/image_list.h"
#include "engine/viewer_state.h"

int imagePopupCount(void *) { return imageCount() + 1; }

const char *imagePopupName(void *, int index) {
    if (index == 0) return "none";
    void *image = imageAt(index);
    return image ? viewer.imageList->imageName(image) : nullptr;  // null past the end, or negative
}

void *imageByIndex(int index) { return imageAt(index); }

void onImageChosen(void *control, void *) {
    ViewerState &s = viewer;
    const int index = controlGetInt(control, CTL_VALUE);
    s.pendingRecompute = false;
    if (s.currentImage && s.autoUpdate) watchImageChanges(IMAGE_CHANGE_UNREGISTER);
    s.hZoom = 1.0f;
    s.vZoom = 1.0f;
    s.hOffset = 0.0f;
    s.lastHZoomDrag = s.lastOffsetDrag = 1;  // the truncated hZoom
    s.recalcZoom = false;
    s.quickHisto = false;
    s.currentImage = imageByIndex(index);  // null for "none"
    if (s.currentImage) {
        computeHistogram();  // sets the automatic vertical scale
        s.savedHZoom = s.hZoom;
        s.savedVZoom = s.vZoom;
        if (s.autoUpdate) watchImageChanges(IMAGE_CHANGE_REGISTER);
    }
    controlRender(s.histView);
}
