// histogram.cpp: the histogram computation.
//
// Two passes over the sampled pixels (rows outer, columns inner): an HDR pre-scan that finds the
// peak and the brightest and darkest pixel mean, then the binning pass. Each sampled pixel costs
// one imagePixelRGB call per pass. The pixels of a row are fetched from the host in chunks and
// then worked on in a tight loop on the stack, so the host calls and the arithmetic each run
// without waiting on the other; nothing is allocated. The arithmetic of a chunk takes vector
// steps (histogram_kernels.h, with the rules that make them give the same bits as the steps in
// order), eight values at a time where the processor has AVX2, else four.
#include "engine/histogram.h"

#include <assert.h>
#include <float.h>
#include <math.h>
#include <stdint.h>

#include "engine/simd_lanes.h"
#include "engine/viewer_state.h"
#include "engine/image_list.h"

namespace {

constexpr int CHUNK = 256;  // sampled pixels fetched before they are worked on
// The bins are counted in four copies, one per pixel of a group of four, so that a run of one
// bin does not wait on its own count. The copies of a bin sit side by side and a channel's four
// counts are raised one after the other: neighbouring pixels mostly fall into nearby bins, and
// stores to one cache line leave the processor faster than stores to four.
constexpr int GROUP = 4;

// The bins are floats raised by 1.0 per sample, so a bin stops growing at 2^24. Counting in
// integers and converting once gives the same numbers.
constexpr uint64_t FLOAT_COUNT_LIMIT = 16777216;
// The copies count in 16 bits, so that eight bins' copies share a cache line; they are added
// to the totals before a next chunk could make one overflow (rule 7 of histogram_kernels.h).
constexpr int64_t FLUSH_SAMPLES = UINT16_MAX - CHUNK;

// ---- Sampling --------------------------------------------------------------------------------

struct Sampling {
    const ImageListFuncs *images;
    void *image;
    int width, height;
    int colStep, rowStep;
};

int sampleStep(int size) {
    if (!viewer.quickHisto) return 1;
    int step = static_cast<int>(size / static_cast<double>(QUICKHISTO_DIVISOR));  // always fits an int
    return step < 1 ? 1 : step;
}

// Fetches the next sampled pixels of row y from column *x on, at most CHUNK; answers how many.
// Positions are 64-bit so that stepping past the last column cannot overflow. What the loop
// needs is copied into locals first: the host call could change anything reachable through a
// pointer, so the compiler would otherwise reload it all, and the column through memory, after
// every call.
int fetch(const Sampling &s, int64_t y, int64_t *x, float *rgb) {
    void (*const pixelRGB)(void *, int, int, float *) = s.images->imagePixelRGB;
    void *const image = s.image;
    const int64_t width = s.width, step = s.colStep;
    int64_t column = *x;
    const int64_t left = (width - column + step - 1) / step;  // sampled columns from here on
    const int count = left < CHUNK ? static_cast<int>(left) : CHUNK;
    for (int n = 0; n < count; n++, column += step)
        pixelRGB(image, static_cast<int>(column), static_cast<int>(y), rgb + 3 * n);
    *x = column;
    return count;
}

// ---- What the steps share ---------------------------------------------------------------------

// The running values of the pre-scan, kept out of `viewer` while the host is being called.
struct Scan {
    float peak;
    double high, low;
};

// How the binning pass maps values to bins, settled once per computation.
struct Binning {
    float offset;  // 0 outside ReCalc Zoom; added before the clamp
    double scale;  // rangeScale x bin factor
    bool vectors;  // the vector steps may be taken (rule 5)
    bool singlePrecision;  // a power-of-two scale (rule 6)
};

// The counts of the binning pass; slot BIN_COUNT collects the samples that are not counted.
struct Counts {
    uint16_t row[3][BIN_COUNT + 1][GROUP];
    uint64_t total[3][BIN_COUNT + 1];
    int64_t sinceFlush;
};

// The vector steps, compiled once for each width.
namespace sse2 {
using Lanes = Sse2Lanes;
#include "engine/histogram_kernels.h"
}  // namespace sse2
BEGIN_AVX2_CODE
namespace avx2 {
using Lanes = Avx2Lanes;
#include "engine/histogram_kernels.h"
}  // namespace avx2
END_AVX2_CODE

// ---- HDR pre-scan ----------------------------------------------------------------------------

float meanOf(const float *p) {
    return static_cast<float>((static_cast<double>(p[0]) + p[1] + p[2]) / 3.0);
}

// The pre-scan's steps for n pixels, in order: a new value takes over when it is greater than
// or equal to the running one (so NaN never does, and of equal zeros the last one counts).
void scanInOrder(const float *rgb, int n, Scan *scan) {
    float peak = scan->peak;
    double high = scan->high, low = scan->low;
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) {
            const float v = rgb[3 * i + c] < 0.0f ? 0.0f : rgb[3 * i + c];
            if (v >= peak) peak = v;
        }
        const float mean = meanOf(rgb + 3 * i);
        if (mean >= high) high = mean;
        if (mean <= low) low = mean;
    }
    scan->peak = peak;
    scan->high = high;
    scan->low = low;
}

// The pre-scan's steps for the n pixels of a chunk: the largest value (negatives and NaN count
// as 0, and the peak starts at 0) and the largest and smallest pixel sum, the widest vectors
// first, then in order. The chunk's brightest and darkest means then join the running ones.
void scanPixels(const float *rgb, int n, Scan *scan) {
    const int values = 3 * n;
    float peak = 0.0f;
    int i = histogramUsesAvx2 ? avx2::largestValue(rgb, values, &peak) : 0;
    i += sse2::largestValue(rgb + i, values - i, &peak);
    for (; i < values; i++)
        if (rgb[i] > peak) peak = rgb[i];

    double highSum = -INFINITY, lowSum = INFINITY;
    int p = histogramUsesAvx2 ? avx2::extremeSums(rgb, n, &highSum, &lowSum) : 0;
    p += sse2::extremeSums(rgb + 3 * p, n - p, &highSum, &lowSum);
    for (; p < n; p++) {
        const float *q = rgb + 3 * p;
        const double sum = static_cast<double>(q[0]) + q[1] + q[2];
        if (sum > highSum) highSum = sum;
        if (sum < lowSum) lowSum = sum;
    }
    const float high = static_cast<float>(highSum / 3.0), low = static_cast<float>(lowSum / 3.0);

    const bool peakTie = peak == scan->peak && peak == 0.0f;
    const bool highTie = high == 0.0f && !(scan->high > 0.0);
    const bool lowTie = low == 0.0f && !(scan->low < 0.0);
    if (peakTie || highTie || lowTie) {
        scanInOrder(rgb, n, scan);
        return;
    }
    if (peak > scan->peak) scan->peak = peak;
    if (high > scan->high) scan->high = high;
    if (low < scan->low) scan->low = low;
}

// The HDR pre-scan: peak, read-outs (refreshed after every sampled row), and the normalisation
// factor r0 that maps the peak to HDR_CEILING.
float preScan(const Sampling &s) {
    ViewerState &v = viewer;
    Scan scan = {0.0f, v.lumHigh, v.lumLow};
    ReadoutText highText, lowText;  // the extremes mostly stay put from one row to the next
    highText.formatted = lowText.formatted = false;
    float rgb[CHUNK * 3];
    for (int64_t y = 0; y < s.height; y += s.rowStep) {
        int64_t x = 0;
        while (x < s.width) {
            const bool first = x == 0 && y == 0;
            const int n = fetch(s, y, &x, rgb);
            if (first) scan.high = scan.low = meanOf(rgb);
            scanPixels(rgb, n, &scan);
        }
        v.lumHigh = scan.high;
        v.lumLow = scan.low;
        showReadout(v.highField, v.lumHigh, &highText);
        showReadout(v.lowField, v.lumLow, &lowText);
    }
    v.peakValue = scan.peak;
    if (v.peakValue > static_cast<double>(HDR_CEILING))
        return static_cast<float>(static_cast<double>(HDR_CEILING) / v.peakValue);
    return 1.0f;
}

// ---- Binning ---------------------------------------------------------------------------------

Binning binningFor(float offset, double scale) {
    int exponent = 0;
    const bool powerOfTwo = frexp(scale, &exponent) == 0.5 && exponent < 128;  // up to 2^126
    const bool vectors = scale > 0.0 && scale <= DBL_MAX;
    return {offset, scale, vectors, vectors && powerOfTwo};
}

void flush(Counts *counts) {
    for (int c = 0; c < 3; c++)
        for (int i = 0; i <= BIN_COUNT; i++)
            for (int k = 0; k < GROUP; k++) {
                counts->total[c][i] += counts->row[c][i][k];
                counts->row[c][i][k] = 0;
            }
    counts->sinceFlush = 0;
}

// The binning pass over the n pixels of a chunk: (working value x rangeScale) x bin factor in
// double precision, truncated; BIN_COUNT and above (and +infinity) are dropped, a product that is
// not a number counts in bin 0. A product of two floats is exact in a double, so folding
// rangeScale and the bin factor into one `scale` first rounds exactly as left to right. The
// vector steps take what they may (rules 5 and 6), the widest first; the rest is done in order.
void binPixels(const float *rgb, int n, const Binning &b, Counts *counts) {
    assert(n >= 0 && n <= CHUNK);
    int slot[CHUNK * 3];
    const int values = 3 * n;
    int i = 0;
    if (b.vectors) {
        if (histogramUsesAvx2) i = avx2::binSlots(rgb, values, b, slot);
        i += sse2::binSlots(rgb + i, values - i, b, slot + i);
    }
    for (; i < values; i++) {
        float v = rgb[i] + b.offset;
        if (v < 0.0f) v = 0.0f;
        const int bin = binOfProduct(static_cast<double>(v) * b.scale);
        slot[i] = bin < 0 ? BIN_COUNT : bin;
    }
#ifndef NDEBUG
    for (i = 0; i < values; i++) assert(slot[i] >= 0 && slot[i] <= BIN_COUNT);
#endif
    int p = 0;
    for (; p + GROUP <= n; p += GROUP) {
        const int *s = slot + 3 * p;
#pragma GCC unroll 3
        for (int c = 0; c < 3; c++)
#pragma GCC unroll 8
            for (int k = 0; k < GROUP; k++) counts->row[c][s[3 * k + c]][k]++;
    }
    for (; p < n; p++)
        for (int c = 0; c < 3; c++) counts->row[c][slot[3 * p + c]][p % GROUP]++;
    counts->sinceFlush += n;
    assert(counts->sinceFlush <= UINT16_MAX);  // rule 7: no copy can have passed 65535
    if (counts->sinceFlush > FLUSH_SAMPLES) flush(counts);
}

bool processorHasAvx2() {
    __builtin_cpu_init();  // this runs while the module's statics are set up, maybe before libgcc's own
    return __builtin_cpu_supports("avx2");
}

}  // namespace

bool histogramUsesAvx2 = processorHasAvx2();

void computeHistogram() {
    ViewerState &v = viewer;
    forgetRemovedImage();  // an image the host removed may be freed: it is never read
    if (!v.currentImage || !v.imageList) return;

    v.imageList->imageSize(v.currentImage, &v.imageWidth, &v.imageHeight);
    Sampling s = {v.imageList, v.currentImage, v.imageWidth, v.imageHeight, 0, 0};
    s.colStep = sampleStep(s.width);
    s.rowStep = sampleStep(s.height);

    const float r0 = v.rangeMode == RANGE_HDR ? preScan(s) : 1.0f;

    float binFactor;
    if (v.recalcZoom) {
        v.rangeScale = r0;
        binFactor = BIN_UNIT * v.hZoom;
    } else {
        binFactor = BIN_UNIT;
        v.rangeScale = r0 * v.hZoom;
    }
    const float offset = v.recalcZoom ? v.hOffset : 0.0f;
    const Binning binning = binningFor(offset, static_cast<double>(v.rangeScale) * binFactor);

    static Counts counts;  // 15 KB: kept off the host's stack
    counts = Counts{};
    float rgb[CHUNK * 3];
    for (int64_t y = 0; y < s.height; y += s.rowStep) {
        int64_t x = 0;
        while (x < s.width) {
            const int n = fetch(s, y, &x, rgb);
            binPixels(rgb, n, binning, &counts);
        }
    }
    flush(&counts);

    float *bins[3] = {v.binsR, v.binsG, v.binsB};
    float *maxima[3] = {&v.maxR, &v.maxG, &v.maxB};
    for (int c = 0; c < 3; c++) {
        *maxima[c] = 0.0f;
        for (int i = 0; i < BIN_COUNT; i++) {
            const uint64_t n = counts.total[c][i];
            bins[c][i] = static_cast<float>(n < FLOAT_COUNT_LIMIT ? n : FLOAT_COUNT_LIMIT);
            if (bins[c][i] >= *maxima[c]) *maxima[c] = bins[c][i];
        }
    }
    v.maxAll = 0.0f;
    if (v.maxR > v.maxAll) v.maxAll = v.maxR;
    if (v.maxG > v.maxAll) v.maxAll = v.maxG;
    if (v.maxB > v.maxAll) v.maxAll = v.maxB;

    if (v.pendingRecompute) {
        v.pendingRecompute = false;  // a host change keeps the user's vertical scale
    } else if (v.recalcZoom) {
        // ReCalc Zoom keeps the vertical scale too
    } else if (v.maxAll > 0.0f) {
        v.vZoom = VERTICAL_TARGET / v.maxAll;
    } else {
        v.vZoom = 1.0f;
    }
}

void updateHistogramIfStale() {
    if (viewer.currentImage && viewer.pendingRecompute) computeHistogram();  // keeps the vertical scale
}
