// view_controls.cpp: zoom, offset, reset and the two choices. Steps are worked in double
// precision and stored as floats; only ReCalc Zoom makes a horizontal change recompute.
#include "navigation/view_controls.h"

#include <float.h>

#include "engine/histogram.h"
#include "engine/viewer_state.h"

namespace {

constexpr double ZOOM_STEP = 0.1;  // 10 % of the current zoom
constexpr double OFFSET_STEP = 0.01;
constexpr float MIN_HZOOM = 0.001f;
constexpr float MIN_VZOOM = 0.0001f;

// -1, 0 or 1: the direction the button's value moved since its previous event.
int direction(int value, int *last) {
    int d = value > *last ? 1 : value < *last ? -1 : 0;
    *last = value;
    return d;
}

// A step's double result stored as a float, held within the finite floats so that no step
// overflows to infinity (and a zoom then to NaN).
float storedFloat(double value) {
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);  // in range, or NaN
}

}  // namespace

void onHZoomDrag(void *control, void *) {
    ViewerState &s = viewer;
    const int d = direction(controlGetInt(control, CTL_VALUE), &s.lastHZoomDrag);
    if (d != 0) s.hZoom = storedFloat(s.hZoom + d * (s.hZoom * ZOOM_STEP));
    if (s.hZoom <= 0.0f) s.hZoom = MIN_HZOOM;
    if (s.recalcZoom) computeHistogram();
    controlRender(viewer.histView);
}

void onVZoomDrag(void *control, void *) {
    ViewerState &s = viewer;
    // A rising value lowers the bars: this button works the other way from the horizontal one.
    const int d = direction(controlGetInt(control, CTL_VALUE), &s.lastVZoomDrag);
    if (d != 0) s.vZoom = storedFloat(s.vZoom - d * (s.vZoom * ZOOM_STEP));
    if (s.vZoom <= 0.0f) s.vZoom = MIN_VZOOM;
    controlRender(viewer.histView);
}

void onOffsetDrag(void *control, void *) {
    ViewerState &s = viewer;
    // The button answers an int vector; its first element is the value (controlGetInt reads it).
    const int d = direction(controlGetInt(control, CTL_VALUE), &s.lastOffsetDrag);
    if (d != 0) s.hOffset = storedFloat(s.hOffset + d * OFFSET_STEP);
    if (s.recalcZoom) computeHistogram();
    controlRender(viewer.histView);
}

void onReset(void *, void *) {
    ViewerState &s = viewer;
    s.hZoom = s.savedHZoom;
    s.vZoom = s.savedVZoom;
    s.hOffset = 0.0f;
    if (s.recalcZoom) computeHistogram();
    controlRender(viewer.histView);
}

void onChannelChosen(void *control, void *) {
    const int value = controlGetInt(control, CTL_VALUE);
    if (value >= CHANNEL_BW && value <= CHANNEL_B) viewer.channel = static_cast<Channel>(value);
    controlRender(viewer.histView);
}

void onRangeChosen(void *control, void *) {
    const int value = controlGetInt(control, CTL_VALUE);
    if (value == RANGE_HDR || value == RANGE_LDR) viewer.rangeMode = static_cast<RangeMode>(value);
    computeHistogram();
    controlRender(viewer.histView);
}
