// The rules that make the histogram's vector steps give the same bits as the steps in order
// (engine/histogram_kernels.h), one test each, named after the rule. Every case runs with the
// SSE2 steps alone and, where the processor has it, with the AVX2 steps, and compares the whole
// result with the step-by-step rendering of the algorithm.
#include <float.h>

#include <functional>
#include <random>

#include "tests/histogram_reference.h"

namespace {

class KernelRules : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        openPanel();
    }

    // A row of `n` pixels, each (r, g, b).
    static std::vector<float> row(int n, float r, float g, float b) {
        std::vector<float> px;
        for (int i = 0; i < n; i++) px.insert(px.end(), {r, g, b});
        return px;
    }
};

}  // namespace

// Rule 1: every max and min keeps its running value (or the clamp's 0) second, so that a NaN
// never takes over. In one lane: a peak of 3.0, then NaN, then 0.5; a bright sum, NaN sums, then
// smaller ones; a dark sum, NaN sums, then larger ones; and NaN values that must count in bin 0.
TEST_F(KernelRules, Rule1_OperandOrderKeepsTheRunningValue) {
    const int w = 64;
    // Row 0 is grey, so that the read-outs start between the extremes of the rows below. Row 1:
    // pixel 0 is (3, 3, 3); pixels 1..42 are NaN; the rest 0.5: every lane of every running
    // vector meets 3.0 (or its sum) first, NaN next and 0.5 last. Row 2 is the same with
    // (-1, -1, -1) first: the darkest mean is -1.
    std::vector<float> px = row(w, 0.25f, 0.25f, 0.25f);
    const std::vector<float> nan = row(42, NAN, NAN, NAN), half = row(w - 43, 0.5f, 0.5f, 0.5f);
    for (const float first : {3.0f, -1.0f}) {
        const std::vector<float> one = row(1, first, first, first);
        px.insert(px.end(), one.begin(), one.end());
        px.insert(px.end(), nan.begin(), nan.end());
        px.insert(px.end(), half.begin(), half.end());
    }
    forEachWidth([&] {
        viewer.rangeMode = RANGE_HDR;
        expectSameAsReference(px, w, 3, ui);
        EXPECT_EQ(viewer.peakValue, 3.0);
        EXPECT_EQ(ui.high->text, "3.000000");
        EXPECT_EQ(ui.low->text, "-1.000000");
    });
    // NaN values pass the clamp as 0 and count in bin 0, in both precisions of rule 6.
    const std::vector<float> nans = row(16, NAN, -NAN, NAN);
    for (const float hZoom : {1.0f, 1.1f}) {
        SCOPED_TRACE(hZoom);
        forEachWidth([&] {
            viewer.rangeMode = RANGE_LDR;
            viewer.hZoom = hZoom;
            expectSameAsReference(nans, 16, 1, ui);
            EXPECT_EQ(viewer.binsG[0], 16.0f);
        });
    }
}

// Rule 2: where the sign of a zero depends on the order, the chunk takes the steps in order:
// of equal zeros the last one counts. The peak: values that clamp to +0 and a last -0, with no
// zero mean. The read-outs: a +0 and a -0 mean at every pair of places in a row of 12 pixels,
// both ways round, among grey pixels (the darkest mean is the zero) and among dark ones (the
// brightest; the first pixel of those rows holds a positive value, so that the peak is no zero).
TEST_F(KernelRules, Rule2_ZeroTiesTakeTheStepsInOrder) {
    std::vector<float> peak = row(20, -1.0f, -1.0f, 0.0f);
    peak.back() = -0.0f;
    forEachWidth([&] {
        viewer.rangeMode = RANGE_HDR;
        expectSameAsReference(peak, 20, 1, ui);
        EXPECT_TRUE(signbit(viewer.peakValue));
    });
    const int w = 12;
    for (const float other : {0.5f, -0.5f}) {
        for (const float first : {0.0f, -0.0f}) {
            forEachWidth([&] {
                for (int i = 1; i < w; i++)
                    for (int j = i + 1; j < w; j++) {
                        SCOPED_TRACE("among " + std::to_string(other) + ", " + (signbit(first) ? "-0" : "+0") +
                                     " at " + std::to_string(i) + ", the other zero at " + std::to_string(j));
                        std::vector<float> px = row(w, other, other, other);
                        if (other < 0) px[0] = 2.0f, px[1] = px[2] = -5.0f;
                        for (int c = 0; c < 3; c++) px[3 * i + c] = first, px[3 * j + c] = -first;
                        expectSameAsReference(px, w, 1, ui);
                        const std::string last = signbit(-first) ? "-0.000000" : "0.000000";
                        EXPECT_EQ(other > 0 ? ui.low->text : ui.high->text, last);
                        if (HasFailure()) return;
                    }
            });
        }
    }
}

// Rule 3: a pixel's sum is (red + green) + blue in double precision. For (2^-20, 2^40, -2^40)
// that is 0 (2^-20 is lost beside 2^40); red + (green + blue) would be 2^-20. The pixels follow
// a dark one, so that the brightest mean comes from their sums.
TEST_F(KernelRules, Rule3_SumsAreRedPlusGreenThenBlueInDouble) {
    std::vector<float> px = row(1, -1.0f, -1.0f, -1.0f);
    const std::vector<float> lost = row(16, 0x1p-20f, 0x1p40f, -0x1p40f);
    px.insert(px.end(), lost.begin(), lost.end());
    forEachWidth([&] {
        viewer.rangeMode = RANGE_HDR;
        expectSameAsReference(px, 17, 1, ui);
        EXPECT_EQ(viewer.lumHigh, 0.0);
    });
}

// Rule 4: the mean is the sum divided by 3 in double precision, then rounded to float, once
// per chunk for the two extremes. Pixels whose means come out otherwise when the sum is divided
// in single precision show it: each as the brightest pixel of a row that starts dark, and as
// the darkest of one that starts bright.
TEST_F(KernelRules, Rule4_DividingOnceByThreeKeepsTheOrder) {
    std::mt19937 random(4);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> odd;
    while (odd.size() < 3 * 16) {
        const float r = value(random), g = value(random), b = value(random);
        const double sum = (static_cast<double>(r) + g) + b;
        const float mean = static_cast<float>(sum / 3.0);
        if (mean != static_cast<float>(sum) / 3.0f) odd.insert(odd.end(), {r, g, b});
    }
    forEachWidth([&] {
        viewer.rangeMode = RANGE_HDR;
        for (int p = 0; p < 16; p++)
            for (const float start : {-1.0f, 2.0f}) {
                std::vector<float> px = row(13, start, start, start);
                for (int k = 1; k < 13; k++) std::copy_n(&odd[3 * p], 3, &px[3 * k]);
                expectSameAsReference(px, 13, 1, ui);
                if (HasFailure()) return;
            }
    });
}

// Rule 5: the vector binning is taken only for 0 < scale <= DBL_MAX. With an infinite peak the
// scale is 0 and every value, +infinity and NaN included, counts in bin 0; with an infinite
// scale (ReCalc Zoom at the largest zoom) values of 0 count in bin 0 and the rest is dropped.
TEST_F(KernelRules, Rule5_VectorBinningOnlyForFinitePositiveScales) {
    std::vector<float> mixed;
    for (int i = 0; i < 16; i++) mixed.insert(mixed.end(), {i == 3 ? INFINITY : 0.25f, i % 5 == 0 ? NAN : 2.0f, -1.0f});
    forEachWidth([&] {
        viewer.rangeMode = RANGE_HDR;
        expectSameAsReference(mixed, 16, 1, ui);
        EXPECT_EQ(viewer.rangeScale, 0.0f);
        EXPECT_EQ(viewer.binsR[0], 16.0f);
        EXPECT_EQ(viewer.binsG[0], 16.0f);
    });
    const std::vector<float> zeros = row(16, 0.0f, -1.0f, 0.5f);
    forEachWidth([&] {
        viewer.rangeMode = RANGE_LDR;
        viewer.recalcZoom = true;
        viewer.hOffset = 0.0f;
        viewer.hZoom = FLT_MAX;  // 256 x FLT_MAX is +infinity in single precision
        expectSameAsReference(zeros, 16, 1, ui);
        EXPECT_EQ(viewer.binsR[0], 16.0f);
        EXPECT_EQ(viewer.binsG[0], 16.0f);
        EXPECT_EQ(binSum(viewer.binsB), 0.0);
    });
}

// Rule 6: only a power-of-two scale within the normal floats is kept in single precision. At
// hZoom 1.1 the scale is not a power of two, and values whose float product would round up to
// the next whole number must stay in the bin below; at hZoom 2^122 the scale 2^130 is a power
// of two beyond the floats, where 0 x infinity would drop the zeros.
TEST_F(KernelRules, Rule6_OnlyAPowerOfTwoScaleIsKeptInSinglePrecision) {
    const float hZoom = 1.1f;
    const double scale = static_cast<double>(1.0f * hZoom) * BIN_UNIT;
    std::vector<float> px;
    for (int k = 1; k < 300 && px.size() < 3 * 16; k++) {
        const float v = nextafterf(static_cast<float>(k / scale), 0.0f);  // just below bin k
        if (static_cast<double>(v) * scale < k && v * static_cast<float>(scale) >= static_cast<float>(k))
            px.insert(px.end(), {v, v, v});
    }
    ASSERT_EQ(px.size(), 3u * 16) << "too few values where the single-precision product rounds up";
    forEachWidth([&] {
        viewer.rangeMode = RANGE_LDR;
        viewer.hZoom = hZoom;
        expectSameAsReference(px, 16, 1, ui);
    });
    const std::vector<float> zeros = row(16, 0.0f, 0.5f, -2.0f);
    forEachWidth([&] {
        viewer.rangeMode = RANGE_LDR;
        viewer.hZoom = 0x1p122f;
        expectSameAsReference(zeros, 16, 1, ui);
        EXPECT_EQ(viewer.binsR[0], 16.0f);
        EXPECT_EQ(viewer.binsB[0], 16.0f);
    });
}

// Rule 7: the 16-bit copies are added to the totals before one can overflow: 600 x 500 samples
// of one value put 75,000 into each of a bin's four copies.
TEST_F(KernelRules, Rule7_SixteenBitCopiesAreFlushedBeforeTheyOverflow) {
    standin::Image &image = uniformImage("uniform", 600, 500, 0.5f, 0.25f, 0.75f);
    forEachWidth([&] {
        viewer.rangeMode = RANGE_LDR;
        computeFor(image);
        EXPECT_EQ(viewer.binsR[128], 300000.0f);
        EXPECT_EQ(viewer.binsG[64], 300000.0f);
        EXPECT_EQ(viewer.binsB[192], 300000.0f);
        EXPECT_EQ(viewer.maxAll, 300000.0f);
    });
}
