// image_histogram.h: the histogram the plug-in computes for an image, counted by the host
// itself from the same pixels with the same published rules: rows outer and columns inner,
// QuickHisto's sampling steps, the HDR pre-scan's peak and brightest and darkest pixel mean,
// the normalisation of a peak above 1.21 and the bins of (value x range scale) x bin factor in
// double precision, counted as floats. It serves the tool's --json report and is the tests'
// step-by-step reference for the module's own computation.
#pragma once

#include <vector>

namespace standin {

constexpr int HISTOGRAM_BINS = 310;  // per channel; 256 per 1.0 of value, then the over-range bins

struct HistogramRules {
    bool hdr = true;  // the pre-scan runs and a peak above 1.21 is normalised
    bool quickHisto = false;
    bool recalcZoom = false;  // zoom and offset applied when counting
    float hZoom = 1.0f, hOffset = 0.0f;
};

struct ImageHistogram {
    float bins[3][HISTOGRAM_BINS] = {};
    float max[3] = {};   // the largest bin of each channel
    float maxAll = 0.0f;
    float rangeScale = 0.0f;
    long long samples = 0;  // sampled pixels per pass
    // The pre-scan's results (HDR only): the peak (negative values taken as 0), and the
    // brightest and darkest pixel mean, after each sampled row and at the end. `high` and `low`
    // keep the values they were given where no pixel is sampled.
    double peak = 0.0, high = 0.0, low = 0.0;
    std::vector<double> rowHigh, rowLow;
};

// Counts the histogram of a width x height RGB float image (top row first).
ImageHistogram histogramOf(const float *rgb, int width, int height, const HistogramRules &rules, double high = 0.0,
                           double low = 0.0);

}  // namespace standin
