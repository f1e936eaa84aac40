// image_histogram.cpp: the histogram of an image held as RGB floats.
#include "standin/image_histogram.h"

namespace standin {

ImageHistogram histogramOf(const float *rgb, int width, int height, const HistogramRules &rules, double high, double low) {
    auto pixelAt = [rgb, width](int x, int y, float out[3]) {
        const float *p = rgb + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
    };
    return histogramOfPixels(pixelAt, width, height, rules, high, low);
}

}  // namespace standin
