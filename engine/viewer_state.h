// viewer_state.h: every piece of the plug-in's working state, in one module-wide record.
//
// There is exactly one ViewerState, `viewer`, with static storage. Handlers, callbacks and the
// computation read and write its members directly. Nothing here is allocated: the bins are
// fixed-size arrays. The default member values are the values the module starts with at load.
#pragma once

#include "host/controls.h"
#include "host/host_api.h"

enum {
    BIN_COUNT = 310,          // bins per channel; 256..309 hold over-range values
    BIN_UNIT = 256,           // bins per 1.0 of channel value at scale 1
    QUICKHISTO_DIVISOR = 128, // QuickHisto samples every (size / 128)-th column and row
};
constexpr float HDR_CEILING = 1.21f;      // an image's peak is normalised to this value
constexpr float VERTICAL_TARGET = 256.0f; // the automatic vertical scale is this over the tallest bin
constexpr float BW_BAR_FACTOR = 0.333f;   // the BW bars show the summed counts times this (not 1/3)
// The 5-pixel inset of bar 0 from the view's left edge (and of the bars from its bottom and top),
// written as 10 so that VIEW_MARGIN / viewWidth is its width in view units: the view is 2 wide.
constexpr float VIEW_MARGIN = 10.0f;

// The channel choice's items, and the values of `channel`.
enum Channel { CHANNEL_BW = 0, CHANNEL_R = 1, CHANNEL_G = 2, CHANNEL_B = 3 };
// The range choice's items, and the values of `rangeMode`: HDR normalises to the image's peak.
enum RangeMode { RANGE_HDR = 0, RANGE_LDR = 1 };

// Every member says who writes it and why it exists. Flags with two states are bools; the host
// sees only the texts, values and calls the handlers derive from them.
struct ViewerState {
    // ---- View layout, in pixels ----
    int viewWidth = 320;   // the OpenGL view's size as asked of the host; the geometry's unit
    int viewHeight = 160;
    int viewLeft = 5;      // the view's x in the panel: the pointer's panel x is taken from it
    int viewTop = 30;      // the view's y in the panel: the chooser's height + 1 once a panel is built
    // A drag starts only left of this panel x (plus the margin): where value 1.0 is drawn after a
    // choice, so a press over the over-range band does not start a range.
    int dragStartLimit = 256;

    // ---- View transform ----
    float hZoom = 1.0f;    // horizontal zoom: 1.0 shows one bin per pixel; drags, Reset, Selection
    float vZoom = 1.0f;    // bar height per count; a computation sets it to 256 over the tallest bin
    // Horizontal shift: view units when ReCalc Zoom is off (it moves the drawing), channel units
    // when on (the computation adds it to every value). 1.0 until a panel is built, then 0.0.
    float hOffset = 1.0f;
    // The last computation's normalisation (HDR_CEILING over the peak, or 1.0), times the hZoom
    // of that computation when ReCalc Zoom was off: the geometry maps bins to x with it.
    float rangeScale = 0.0f;
    // The zooms right after the last image choice that found an image, which Reset and an empty
    // selection return to; 0.0 until an image was found.
    float savedHZoom = 0.0f;
    float savedVZoom = 0.0f;

    // ---- Options and choices ----
    Channel channel = CHANNEL_BW;    // the set of bars highlighted and read by the probe
    RangeMode rangeMode = RANGE_HDR; // whether the computation normalises to the image's peak
    bool autoUpdate = false;  // Autoupdate: host image changes recompute (and are registered for)
    bool quickHisto = false;  // QuickHisto: sample every (size / 128)-th column and row
    bool recalcZoom = false;  // ReCalc Zoom: zoom and offset go into the bins, so changing them recomputes

    // ---- Image, bins and maxima ----
    void *currentImage = nullptr;  // the chosen host image; null for "none" and after it was removed
    int imageWidth = 0;   // its size at the last computation, as imageSize reported it
    int imageHeight = 0;
    float binsR[BIN_COUNT] = {};  // the counts of the last computation (floats: a bin stops at 2^24)
    float binsG[BIN_COUNT] = {};
    float binsB[BIN_COUNT] = {};
    float maxR = 0.0f;    // the largest bin of each channel, and of all three: the automatic scale
    float maxG = 0.0f;
    float maxB = 0.0f;
    float maxAll = 0.0f;
    double peakValue = 0.0;  // the last pre-scan's largest value (negatives as 0): the normalisation
    // The host reported an image change the bins do not show yet: the next paint recomputes, keeping
    // the user's vertical scale. Set by the change callback, cleared by a choice, a build, a computation.
    bool pendingRecompute = false;

    // ---- Read-outs of the last HDR pre-scan: the brightest and darkest pixel mean ----
    double lumHigh = 0.0;
    double lumLow = 0.0;

    // ---- Pointer and range selection, in view units ----
    float mouseX = 0.0f;      // the pointer's x at the last mouse event; Selection's free end
    bool dragging = false;    // a range is being marked: the view draws its rectangle
    float dragStartX = 0.0f;  // mouseX where the marking began; Selection's other end

    // ---- The value each drag button reported at its previous event: a step goes the way the
    // value moved since. A choice sets the horizontal ones to 1 (the truncated hZoom), a build the
    // vertical and the offset ones to 0. ----
    int lastHZoomDrag = 0;
    int lastVZoomDrag = 0;
    int lastOffsetDrag = 0;

    // ---- Host services, looked up at every interface activation ----
    PanelFuncs *panelFuncs = nullptr;
    MessageFuncs *messageFuncs = nullptr;
    void *imageUtil = nullptr;   // never called: a host without it is refused, as the host expects
    ImageListFuncs *imageList = nullptr;
    void *fileRequest = nullptr;  // likewise
    ContextMenuFuncs *contextMenuFuncs = nullptr;

    // ---- Options menu of the panel built last, and its description, which the host may read for
    // as long as the menu lives. ----
    void *optionsMenu = nullptr;
    ControlDesc optionsMenuDesc = {};
    int optionsInitialItem = 0;  // the item chosen last: the menu opens on it

    // ---- Controls of the panel built last, and that panel. When that panel is destroyed all of
    // these (and the menu) are forgotten as nulls, so nothing ever reaches a control that is gone;
    // every call on a control does nothing for a null one. ----
    void *controlsPanel = nullptr;
    void *imagePopup = nullptr;
    void *histView = nullptr;
    void *optionsButton = nullptr;
    void *channelChoice = nullptr;
    void *rangeChoice = nullptr;
    void *hZoomDrag = nullptr;
    void *vZoomDrag = nullptr;
    void *offsetDrag = nullptr;
    void *resetButton = nullptr;
    void *selectionButton = nullptr;
    void *highField = nullptr;
    void *lowField = nullptr;
    void *posField = nullptr;
    void *valField = nullptr;
};

extern ViewerState viewer;

// Forgets the module-wide control handles (their panel is being destroyed).
void forgetControls();
