// histogram_reference.h: the histogram computation as a plain step-by-step rendering of its
// algorithm (standin/image_histogram.h: float counts raised by 1.0, running maxima, one channel
// at a time), and a check that the module's computation agrees with it bit for bit.
#pragma once

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/histogram.h"
#include "standin/image_histogram.h"
#include "tests/fixture.h"

struct Result {
    float bins[3][BIN_COUNT];
    float maxR, maxG, maxB, maxAll, rangeScale, vZoom;
    double peakValue, lumHigh, lumLow;
    bool pendingRecompute;
    std::vector<std::string> highTexts, lowTexts;
};

// The algorithm as written, step by step (the host's own count of an image's histogram), with
// the closing steps on the viewer's state: the texts of the read-outs and the vertical scale.
inline Result reference(const std::vector<float> &px, int w, int h, ViewerState s) {
    standin::HistogramRules rules;
    rules.hdr = s.rangeMode == RANGE_HDR;
    rules.quickHisto = s.quickHisto;
    rules.recalcZoom = s.recalcZoom;
    rules.hZoom = s.hZoom;
    rules.hOffset = s.hOffset;
    const standin::ImageHistogram counted = standin::histogramOf(px.data(), w, h, rules, s.lumHigh, s.lumLow);
    Result r = {};
    memcpy(r.bins, counted.bins, sizeof r.bins);
    r.maxR = counted.max[0];
    r.maxG = counted.max[1];
    r.maxB = counted.max[2];
    r.maxAll = counted.maxAll;
    r.rangeScale = counted.rangeScale;
    r.peakValue = rules.hdr ? counted.peak : s.peakValue;
    r.lumHigh = counted.high;
    r.lumLow = counted.low;
    auto text = [](double v) {
        char t[400];
        snprintf(t, sizeof t, "%f", v);
        return std::string(t);
    };
    for (double v : counted.rowHigh) r.highTexts.push_back(text(v));
    for (double v : counted.rowLow) r.lowTexts.push_back(text(v));
    r.vZoom = s.vZoom;
    if (s.pendingRecompute) s.pendingRecompute = false;
    else if (s.recalcZoom) {
    } else if (r.maxAll > 0.0f) r.vZoom = 256.0f / r.maxAll;
    else r.vZoom = 1.0f;
    r.pendingRecompute = s.pendingRecompute;
    return r;
}

inline bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Computes the histogram of `px` with the viewer's current settings and compares every result
// with the step-by-step algorithm.
inline void expectSameAsReference(const std::vector<float> &px, int w, int h, standin::PanelControls &ui) {
    ui.high->texts.clear();
    ui.low->texts.clear();
    standin::Image &image = standin::addImage("random", w, h, px);
    viewer.currentImage = &image;
    const Result want = reference(px, w, h, viewer);
    computeHistogram();
    for (int i = 0; i < BIN_COUNT; i++) {
        ASSERT_TRUE(sameBits(viewer.binsR[i], want.bins[0][i])) << "red bin " << i;
        ASSERT_TRUE(sameBits(viewer.binsG[i], want.bins[1][i])) << "green bin " << i;
        ASSERT_TRUE(sameBits(viewer.binsB[i], want.bins[2][i])) << "blue bin " << i;
    }
    EXPECT_TRUE(sameBits(viewer.maxR, want.maxR));
    EXPECT_TRUE(sameBits(viewer.maxG, want.maxG));
    EXPECT_TRUE(sameBits(viewer.maxB, want.maxB));
    EXPECT_TRUE(sameBits(viewer.maxAll, want.maxAll));
    EXPECT_TRUE(sameBits(viewer.rangeScale, want.rangeScale));
    EXPECT_TRUE(sameBits(viewer.vZoom, want.vZoom));
    EXPECT_TRUE(sameBits(viewer.peakValue, want.peakValue));
    EXPECT_TRUE(sameBits(viewer.lumHigh, want.lumHigh)) << viewer.lumHigh << " want " << want.lumHigh;
    EXPECT_TRUE(sameBits(viewer.lumLow, want.lumLow)) << viewer.lumLow << " want " << want.lumLow;
    EXPECT_EQ(viewer.pendingRecompute, want.pendingRecompute);
    EXPECT_EQ(ui.high->texts, want.highTexts);
    EXPECT_EQ(ui.low->texts, want.lowTexts);
    const int passes = viewer.rangeMode == RANGE_HDR ? 2 : 1;  // the peak is found first
    const long long samplesPerPass = image.pixelCalls / passes;
    EXPECT_EQ(image.pixelCalls % passes, 0);
    EXPECT_LE(samplesPerPass, static_cast<long long>(w) * h);
}


// Runs `check` once with each set of vector steps this processor takes: the SSE2 steps, and the
// AVX2 steps where it has them. The processor's own choice is back afterwards, also after a
// failure.
inline void forEachWidth(const std::function<void()> &check) {
    struct Restore {
        const bool hadAvx2 = histogramUsesAvx2;
        ~Restore() { histogramUsesAvx2 = hadAvx2; }
    } restore;
    for (const bool avx2 : {false, true}) {
        if (avx2 && !restore.hadAvx2) continue;  // a processor without AVX2 only ever takes the SSE2 steps
        SCOPED_TRACE(avx2 ? "AVX2" : "SSE2");
        histogramUsesAvx2 = avx2;
        check();
    }
}
