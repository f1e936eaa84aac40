// image_histogram.cpp: the rules, one step after another, with no shortcut.
#include "standin/image_histogram.h"

#include <math.h>

namespace standin {

namespace {

constexpr float HDR_CEILING = 1.21f;
constexpr float BIN_UNIT = 256.0f;

int stepOf(int size, bool quick) {
    if (!quick) return 1;
    const int step = static_cast<int>(size / 128.0);
    return step < 1 ? 1 : step;
}

}  // namespace

ImageHistogram histogramOf(const float *rgb, int width, int height, const HistogramRules &rules, double high, double low) {
    ImageHistogram h;
    h.high = high;
    h.low = low;
    const int colStep = stepOf(width, rules.quickHisto), rowStep = stepOf(height, rules.quickHisto);
    auto pixel = [&](long long x, long long y) { return rgb + (y * width + x) * 3; };

    float r0 = 1.0f;
    if (rules.hdr) {
        float peak = 0.0f;
        for (long long y = 0; y < height; y += rowStep) {
            for (long long x = 0; x < width; x += colStep) {
                const float *p = pixel(x, y);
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

    float factor;
    if (rules.recalcZoom) {
        h.rangeScale = r0;
        factor = BIN_UNIT * rules.hZoom;
    } else {
        factor = BIN_UNIT;
        h.rangeScale = r0 * rules.hZoom;
    }
    for (long long y = 0; y < height; y += rowStep) {
        for (long long x = 0; x < width; x += colStep) {
            const float *p = pixel(x, y);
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
