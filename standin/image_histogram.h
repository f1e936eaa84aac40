// image_histogram.h: the histogram the plug-in computes for an image, counted by the host
// itself from the same pixels with the same published rules: rows outer and columns inner,
// QuickHisto's sampling steps, the HDR pre-scan's peak and brightest and darkest pixel mean,
// the normalisation of a peak above 1.21 and the bins of (value x range scale) x bin factor in
// double precision, counted as floats. It serves the tool's --json report and is the tests'
// step-by-step reference for the module's own computation.
#pragma once

#include <math.h>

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

// Counts the histogram of a width x height image whose pixels `pixelAt(x, y, rgb)` reads.
template <class PixelAt>
ImageHistogram histogramOfPixels(const PixelAt &pixelAt, int width, int height, const HistogramRules &rules, double high = 0.0,
                           double low = 0.0);

// The same for RGB floats, top row first.
ImageHistogram histogramOf(const float *rgb, int width, int height, const HistogramRules &rules, double high = 0.0,
                           double low = 0.0);


template <class PixelAt>
ImageHistogram histogramOfPixels(const PixelAt &pixelAt, int width, int height, const HistogramRules &rules, double high,
                                 double low) {
    constexpr float HDR_CEILING = 1.21f, BIN_UNIT = 256.0f;
    auto stepOf = [&](int size) {
        if (!rules.quickHisto) return 1;
        const int step = static_cast<int>(size / 128.0);
        return step < 1 ? 1 : step;
    };
    ImageHistogram h;
    h.high = high;
    h.low = low;
    const int colStep = stepOf(width), rowStep = stepOf(height);

    float r0 = 1.0f;
    if (rules.hdr) {
        float peak = 0.0f;
        for (long long y = 0; y < height; y += rowStep) {
            for (long long x = 0; x < width; x += colStep) {
                float p[3];
                pixelAt(static_cast<int>(x), static_cast<int>(y), p);
                double sum = static_cast<double>(p[0]) + static_cast<double>(p[1]);
                sum = sum + static_cast<double>(p[2]);
                const float mean = static_cast<float>(sum / 3.0);
                if (x == 0 && y == 0) h.high = h.low = mean;
                for (int c = 0; c < 3; c++) {
                    const float v = p[c] < 0.0f ? 0.0f : p[c];
                    if (v >= peak) peak = v;
                }
                if (mean >= h.high) h.high = mean;
                if (mean <= h.low) h.low = mean;
            }
            h.rowHigh.push_back(h.high);
            h.rowLow.push_back(h.low);
        }
        h.peak = peak;
        if (h.peak > static_cast<double>(HDR_CEILING)) r0 = static_cast<float>(static_cast<double>(HDR_CEILING) / h.peak);
    }

    // The zoom goes into the bin factor (ReCalc Zoom) or into the range scale, in floats.
    const float factor = rules.recalcZoom ? BIN_UNIT * rules.hZoom : BIN_UNIT;
    h.rangeScale = rules.recalcZoom ? r0 : r0 * rules.hZoom;
    for (long long y = 0; y < height; y += rowStep) {
        for (long long x = 0; x < width; x += colStep) {
            float p[3];
            pixelAt(static_cast<int>(x), static_cast<int>(y), p);
            h.samples++;
            for (int c = 0; c < 3; c++) {
                float v = rules.recalcZoom ? p[c] + rules.hOffset : p[c];
                if (v < 0.0f) v = 0.0f;
                double product = static_cast<double>(v) * static_cast<double>(h.rangeScale);
                product = product * static_cast<double>(factor);
                int bin;
                if (isnan(product)) bin = 0;
                else if (product >= HISTOGRAM_BINS) continue;
                else bin = static_cast<int>(product);  // 0 <= product < 310 here
                h.bins[c][bin] += 1.0f;
                if (h.bins[c][bin] >= h.max[c]) h.max[c] = h.bins[c][bin];
            }
        }
    }
    for (int c = 0; c < 3; c++)
        if (h.max[c] > h.maxAll) h.maxAll = h.max[c];
    return h;
}

}  // namespace standin
