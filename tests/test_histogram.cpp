// The histogram computation: bins, normalisation, read-outs, sampling and the vertical scale.
#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include "tests/fixture.h"

using standin::Image;

// Each test starts from the base fixture's setup with the panel already opened, so the tests below
// can compute at once and read the panel's fields and the viewer's state.
class HistogramTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        openPanel();
    }
};

// rangeMode and recalcZoom are plain ints, cast to the viewer's types when applied; hZoom and
// hOffset are written to the viewer as given.
struct BinCase {
    const char *what;
    int rangeMode, recalcZoom;
    float hZoom, hOffset;
    float value;
    int bin;  // -1: not counted
};

// Each case puts one value (with a companion pixel that fixes the peak) through the computation.
TEST_F(HistogramTest, ValuesLandInTheirBins) {
    // Without ReCalc Zoom the bin is value x 256 x hZoom rounded down: 1.21 x 256 = 309.76 gives
    // 309, while 1.2109375 x 256 = 310 is past the top bin and dropped in LDR. With ReCalc Zoom
    // the offset is added first: (0.75 - 0.5) x 2 x 256 = 128, (1.1 - 0.5) x 512 = 307.2 gives
    // 307, and (1.2 - 0.5) x 512 = 358.4 is dropped. Negatives, NaN and minus infinity land in bin
    // 0.
    const BinCase cases[] = {
        {"1.0 begins bin 256", 0, 0, 1, 0, 1.0f, 256},
        {"one half", 0, 0, 1, 0, 0.5f, 128},
        {"1/256 begins bin 1", 0, 0, 1, 0, 1.0f / 256, 1},
        {"below 1/256", 0, 0, 1, 0, 0.0039f, 0},
        {"1.21 in the top bin", 0, 0, 1, 0, 1.21f, 309},
        {"a negative value", 0, 0, 1, 0, -0.5f, 0},
        {"LDR 1.21", 1, 0, 1, 0, 1.21f, 309},
        {"LDR 1.2109375 is dropped", 1, 0, 1, 0, 1.2109375f, -1},
        {"LDR far over range is dropped", 1, 0, 1, 0, 5.0f, -1},
        {"LDR FLT_MAX is dropped", 1, 0, 1, 0, FLT_MAX, -1},
        {"ReCalc Zoom: 0.75 at offset -0.5, zoom 2", 1, 1, 2, -0.5f, 0.75f, 128},
        {"ReCalc Zoom: below the offset", 1, 1, 2, -0.5f, 0.3f, 0},
        {"ReCalc Zoom: 1.1", 1, 1, 2, -0.5f, 1.1f, 307},
        {"ReCalc Zoom: 1.2 is dropped", 1, 1, 2, -0.5f, 1.2f, -1},
        {"zoom 2 folded in: 0.5", 1, 0, 2, 0, 0.5f, 256},
        {"zoom 2 folded in: 0.605", 1, 0, 2, 0, 0.605f, 309},
        {"zoom 2 folded in: 0.60546875 is dropped", 1, 0, 2, 0, 0.60546875f, -1},
        {"NaN counts in bin 0", 1, 0, 1, 0, NAN, 0},
        {"-infinity clamps to 0", 1, 0, 1, 0, -INFINITY, 0},
        {"+infinity is dropped in LDR", 1, 0, 1, 0, INFINITY, -1},
        {"NaN with ReCalc Zoom", 1, 1, 2, -0.5f, NAN, 0},
    };
    // All four viewer settings are written on every pass, so no case inherits a zoom or mode from
    // the one before.
    for (const BinCase &c : cases) {
        SCOPED_TRACE(c.what);
        Image &image = rowImage(c.what, {c.value});
        viewer.rangeMode = static_cast<RangeMode>(c.rangeMode);
        viewer.recalcZoom = c.recalcZoom;
        viewer.hZoom = c.hZoom;
        viewer.hOffset = c.hOffset;
        computeFor(image);
        // Red, green and blue must agree: a dropped value leaves every bin empty and maxAll at 0,
        // a counted one leaves exactly one bin at 1.
        for (const float *bins : {viewer.binsR, viewer.binsG, viewer.binsB}) {
            if (c.bin < 0) {
                EXPECT_TRUE(filledBins(bins).empty());
            } else {
                EXPECT_EQ(filledBins(bins), std::vector<int>{c.bin});
                EXPECT_EQ(bins[c.bin], 1.0f);
            }
        }
        EXPECT_EQ(viewer.maxAll, c.bin < 0 ? 0.0f : 1.0f);
    }
}

// A peak above 1.21 sets rangeScale to 1.21 / peak, so the peak lands in bin 309. For a peak of 2
// the scale is 0.605: 2 x 0.605 x 256 = 309.76 gives 309, and 1.0 gives 154.88, bin 154. For a
// peak of 4 the 1.0 falls in bin 77.
TEST_F(HistogramTest, PeakAboveTheCeilingIsNormalisedToTheTopBin) {
    struct {
        float peak;
        float rangeScale;
        int peakBin, oneBin;
    } cases[] = {
        {1.21f, 1.0f, 309, 256},  // exactly the ceiling: no normalisation
        {1.0f, 1.0f, 256, 256},
        {2.0f, 0.605f, 309, 154},
        {4.0f, static_cast<float>(1.21f / 4.0), 309, 77},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.peak);
        Image &image = rowImage("hdr", {c.peak, 1.0f, -3.0f});
        computeFor(image);
        EXPECT_EQ(viewer.peakValue, static_cast<double>(c.peak));
        EXPECT_EQ(viewer.rangeScale, c.rangeScale);
        // A peak of 1.0 shares bin 256 with the companion 1.0, so that bin counts 2.
        EXPECT_EQ(viewer.binsG[c.peakBin], c.peakBin == c.oneBin ? 2.0f : 1.0f);
        EXPECT_GE(viewer.binsG[c.oneBin], 1.0f);
        EXPECT_EQ(viewer.binsG[0], 1.0f);  // the negative value
    }
}

// With an infinite peak the scale 1.21 / infinity is 0, and all four values, infinity and NaN
// included, count in bin 0.
TEST_F(HistogramTest, InfinitePeakPutsEverythingIntoBinZero) {
    Image &image = rowImage("inf", {0.5f, INFINITY, 0.25f, NAN});
    computeFor(image);
    EXPECT_EQ(viewer.peakValue, INFINITY);
    EXPECT_EQ(viewer.rangeScale, 0.0f);
    EXPECT_EQ(viewer.binsR[0], 4.0f);
    EXPECT_EQ(filledBins(viewer.binsR), std::vector<int>{0});
}

// The peak search skips NaN, so the peak is 0.5 and the scale stays 1. The NaNs still count, in
// bin 0.
TEST_F(HistogramTest, NanNeverBecomesThePeak) {
    Image &image = rowImage("nan", {NAN, 0.5f, NAN});
    computeFor(image);
    EXPECT_EQ(viewer.peakValue, 0.5);
    EXPECT_EQ(viewer.binsR[0], 2.0f);
    EXPECT_EQ(viewer.binsR[128], 1.0f);
}

// The high and low fields hold every text set on them in order. They begin with "-", then get one
// text per row from the running extremes: the max goes 0.5, 0.9, 0.9 and the min goes 0.2, 0.1,
// 0.1.
TEST_F(HistogramTest, ReadoutsShowTheBrightestAndDarkestMeanOncePerRow) {
    // Means per pixel: row 0: 0.5, 0.2; row 1: 0.9, 0.1; row 2: 0.3, 0.3.
    std::vector<float> px = {0.5f, 0.5f, 0.5f, 0.3f, 0.2f, 0.1f, 0.9f, 0.9f, 0.9f,
                             0.0f, 0.3f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    // The image is 2 pixels wide and 3 rows high, which is 18 floats.
    Image &image = standin::addImage("rows", 2, 3, px);
    computeFor(image);
    EXPECT_EQ(ui.high->texts, (std::vector<std::string>{"-", "0.500000", "0.900000", "0.900000"}));
    EXPECT_EQ(ui.low->texts, (std::vector<std::string>{"-", "0.200000", "0.100000", "0.100000"}));
    EXPECT_EQ(viewer.lumHigh, static_cast<double>(0.9f));

    // A dark image next: its own brightest and darkest means, not the bright image's.
    Image &dark = uniformImage("dark", 2, 2, 0.1f, 0.1f, 0.1f);
    // The extremes restart for each computation, so the uniform 0.1 image shows 0.1 as its high
    // rather than the earlier 0.9.
    computeFor(dark);
    EXPECT_EQ(ui.high->text, "0.100000");
    EXPECT_EQ(ui.low->text, "0.100000");
}

// The low read-out shows -0.3, so the mean comes from the raw value, not from the copy clamped at
// 0 for binning.
TEST_F(HistogramTest, MeanIsTakenFromTheValuesAsDelivered) {
    Image &image = rowImage("neg", {-0.3f});  // the clamped copy would give 0
    computeFor(image);
    EXPECT_EQ(ui.low->text, "-0.300000");
}

// LDR reads each of the 16 pixels once and leaves the high field at "-". HDR reads each pixel
// twice: one pass finds the peak and read-outs, the next bins.
TEST_F(HistogramTest, LdrModeRunsNoPrescanAndKeepsTheReadouts) {
    Image &image = uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
    viewer.rangeMode = RANGE_LDR;
    computeFor(image);
    EXPECT_EQ(image.pixelCalls, 16);
    EXPECT_EQ(ui.high->text, "-");
    viewer.rangeMode = RANGE_HDR;
    image.pixelCalls = 0;
    computeFor(image);
    EXPECT_EQ(image.pixelCalls, 32);  // pre-scan and binning
}

// The benchmark reads pixels through the host without its call count; it must be the same work.
TEST_F(HistogramTest, ALeanHostGivesTheSameHistogramAndCountsNothing) {
    // Five values in HDR mode give 10 pixel calls, two passes of five.
    Image &image = rowImage("row", {0.5f, 2.0f, -1.0f, NAN, 0.75f});
    computeFor(image);
    EXPECT_EQ(image.pixelCalls, 10);
    const std::vector<float> counted(viewer.binsR, viewer.binsR + BIN_COUNT);
    const std::string high = ui.high->text;

    // With counting off, the same image must give identical bins and read-out while leaving
    // pixelCalls at 0.
    standin::countPixelCalls(false);
    image.pixelCalls = 0;
    computeFor(image);
    EXPECT_EQ(image.pixelCalls, 0);
    EXPECT_EQ(std::vector<float>(viewer.binsR, viewer.binsR + BIN_COUNT), counted);
    EXPECT_EQ(ui.high->text, high);

    standin::countPixelCalls(true);
    computeFor(image);
    EXPECT_EQ(image.pixelCalls, 10);
}

// The step is the side divided by 128 (integer division), at least 1. Width 1000 gives step 7 and
// ceil(1000 / 7) = 143 positions. 256 gives step 2 and 128 positions, 255 gives step 1 and all
// 255, and 127 x 300 gives 127 x 150. outOfRange stays 0, so no position falls outside the image.
TEST_F(HistogramTest, QuickHistoSamplesAtMost255PositionsPerSide) {
    struct {
        int w, h;
        long long samples;
    } cases[] = {
        {100, 50, 5000}, {256, 1, 128}, {255, 1, 255}, {1000, 1, 143}, {1000, 1000, 143 * 143}, {127, 300, 127 * 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image &image = standin::addGeneratedImage("g", c.w, c.h, [](int, int, float *rgb) { rgb[0] = rgb[1] = rgb[2] = 0.5f; });
        viewer.quickHisto = true;
        viewer.rangeMode = RANGE_LDR;
        computeFor(image);
        EXPECT_EQ(image.pixelCalls, c.samples);
        EXPECT_EQ(image.outOfRange, 0);
        EXPECT_EQ(viewer.binsR[128], static_cast<float>(c.samples));
    }
}

// Unless a change is pending or ReCalc Zoom is on, vZoom becomes 256 over the tallest bin: 1000
// pixels in bin 128 give 0.256, and an empty histogram gives 1. In every case pendingRecompute
// ends cleared.
TEST_F(HistogramTest, VerticalScaleClosingCases) {
    struct {
        const char *what;
        int pending, recalc;
        int pixels;  // of value 0.5
        float vZoom;
    } cases[] = {
        {"automatic: 256 over the tallest bin", 0, 0, 1000, 0.256f},
        {"nothing counted", 0, 0, 0, 1.0f},
        {"a pending change keeps the scale", 1, 0, 1000, 7.0f},
        {"ReCalc Zoom keeps the scale", 0, 1, 1000, 7.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Image &image = c.pixels ? uniformImage("u", c.pixels, 1, 0.5f, 0.5f, 0.5f) : standin::addImage("empty", 0, 0);
        viewer.vZoom = 7.0f;
        viewer.pendingRecompute = c.pending;
        viewer.recalcZoom = c.recalc;
        computeFor(image);
        EXPECT_EQ(viewer.vZoom, c.vZoom);
        EXPECT_FALSE(viewer.pendingRecompute);
    }
}

// A snapshot of the whole viewer taken by memcpy must match byte for byte after computeHistogram
// runs without a current image. pendingRecompute stays set, and neither pixels nor host calls are
// touched.
TEST_F(HistogramTest, NoImageChangesNothingAndCallsNothing) {
    Image &image = uniformImage("u", 3, 3, 0.5f, 0.2f, 0.7f);
    computeFor(image);
    viewer.currentImage = nullptr;
    viewer.pendingRecompute = true;
    standin::host().recordCalls = true;
    image.pixelCalls = 0;
    static ViewerState before;
    memcpy(&before, &viewer, sizeof before);
    computeHistogram();
    EXPECT_EQ(memcmp(&before, &viewer, sizeof before), 0);
    EXPECT_EQ(image.pixelCalls, 0);
    EXPECT_TRUE(standin::host().calls.empty());
}

// Sizes of zero or below read no pixels, empty the bins and reset both scales to 1, but keep
// lumHigh from the bright image. A positive height still sets one text per row: -4 x 3 sets 3,
// while 7 x -2 sets none.
TEST_F(HistogramTest, EmptyAndNegativeSizesSampleNothing) {
    struct {
        int w, h;
        size_t fieldSets;  // per field: one per (empty) row
    } cases[] = {{0, 0, 0}, {-4, 3, 3}, {0, 5, 5}, {7, 0, 0}, {7, -2, 0}, {-1, -1, 0}};
    Image &bright = uniformImage("bright", 2, 2, 0.8f, 0.8f, 0.8f);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The bright image is computed first each time, so lumHigh enters every case at 0.8, and
        // the texts are cleared so only the odd image's sets are counted.
        computeFor(bright);
        ui.high->texts.clear();
        Image &image = standin::addImage("odd", c.w, c.h);
        computeFor(image);
        EXPECT_EQ(image.pixelCalls, 0);
        EXPECT_TRUE(filledBins(viewer.binsR).empty());
        EXPECT_EQ(viewer.maxAll, 0.0f);
        EXPECT_EQ(viewer.vZoom, 1.0f);
        EXPECT_EQ(viewer.rangeScale, 1.0f);
        EXPECT_EQ(viewer.lumHigh, static_cast<double>(0.8f));  // kept from the bright image
        EXPECT_EQ(ui.high->texts.size(), c.fieldSets);
    }
}

TEST_F(HistogramTest, BinsAreWholeCountsWithinTheSampleCount) {
    // Random values from -0.5 to 1.5 with NaN and infinities sprinkled in.
    std::vector<float> px;
    // A linear congruential step gives the same noise on every run; every 997th value is taken
    // from the specials.
    unsigned seed = 12345;
    const float specials[] = {NAN, INFINITY, -INFINITY, -0.0f, FLT_MAX, FLT_MIN / 4};
    for (int i = 0; i < 200 * 100 * 3; i++) {
        seed = seed * 1103515245u + 12345u;
        px.push_back(i % 997 == 0 ? specials[(seed >> 8) % 6] : static_cast<float>((seed >> 8) % 20000) / 10000.0f - 0.5f);
    }
    Image &image = standin::addImage("noise", 200, 100, px);
    for (int mode = 0; mode < 2; mode++) {
        viewer.rangeMode = static_cast<RangeMode>(mode);
        computeFor(image);
        for (const float *bins : {viewer.binsR, viewer.binsG, viewer.binsB}) {
            // In both modes each bin is a whole, non-negative count, a channel's bins total at
            // most the 20,000 pixels, each channel's maximum equals its largest bin, and maxAll is
            // the largest of the three.
            EXPECT_LE(binSum(bins), 200.0 * 100);
            float largest = 0;
            for (int i = 0; i < BIN_COUNT; i++) {
                EXPECT_EQ(bins[i], floorf(bins[i]));
                EXPECT_GE(bins[i], 0.0f);
                largest = fmaxf(largest, bins[i]);
            }
            const float *maximum = bins == viewer.binsR ? &viewer.maxR : bins == viewer.binsG ? &viewer.maxG : &viewer.maxB;
            EXPECT_EQ(*maximum, largest);
        }
        EXPECT_EQ(viewer.maxAll, fmaxf(viewer.maxR, fmaxf(viewer.maxG, viewer.maxB)));
    }
}

// 4097 x 4096 = 16,781,312 exceeds 2^24 = 16,777,216, past which adding 1.0 to a float leaves it
// unchanged. Bin 128 stops at 2^24, and the vertical scale follows as 256 / 2^24.
TEST_F(HistogramTest, ABinStopsCountingAtTwoToThe24) {
    // 4097 x 4096 = 16,781,312 samples of one value, read in LDR mode (one pass).
    Image &image = standin::addGeneratedImage("uniform", 4097, 4096, [](int, int, float *rgb) { rgb[0] = rgb[1] = rgb[2] = 0.5f; });
    viewer.rangeMode = RANGE_LDR;
    computeFor(image);
    EXPECT_EQ(image.pixelCalls, 4097LL * 4096);
    EXPECT_EQ(viewer.binsR[128], 16777216.0f);
    EXPECT_EQ(viewer.maxAll, 16777216.0f);
    EXPECT_EQ(viewer.vZoom, 256.0f / 16777216.0f);
}

TEST_F(HistogramTest, HugeReportedSizesWithQuickHistoStepSafely) {
    // A step of INT_MAX / 128 = 16,777,215 takes 129 positions; stepping past the last one must
    // not overflow the position.
    struct {
        int w, h;
        long long samples;
    } cases[] = {{INT_MAX, 3, 129 * 3}, {2, INT_MAX, 2 * 129}, {INT_MAX, INT_MAX, 129 * 129}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image &image = standin::addGeneratedImage("huge", c.w, c.h, [](int, int, float *rgb) { rgb[0] = rgb[1] = rgb[2] = 0.5f; });
        viewer.quickHisto = true;
        viewer.rangeMode = RANGE_HDR;
        computeFor(image);
        // HDR reads each sample twice, so the call count is double the sample count: INT_MAX x 3
        // gives 129 x 3 samples and 774 calls.
        EXPECT_EQ(image.pixelCalls, 2 * c.samples);
        EXPECT_EQ(image.outOfRange, 0);
        EXPECT_EQ(viewer.binsG[128], static_cast<float>(c.samples));
    }
}
