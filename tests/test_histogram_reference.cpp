// The computation against a plain step-by-step rendering of its algorithm: float counts raised
// by 1.0, running maxima, one channel at a time. Every bin, maximum, read-out and the vertical
// scale must agree bit for bit, on random images with NaN and infinities among the values.
#include <float.h>

#include <random>

#include "tests/histogram_reference.h"

// Random images, once with each set of vector steps this processor has.
static void compareOnRandomImages(standin::PanelControls &ui) {
    std::mt19937 random(20261211);
    const float specials[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f, 1e-42f, FLT_MAX, -FLT_MAX, 1.21f, 1.2109375f};
    for (int round = 0; round < 80; round++) {
        SCOPED_TRACE(round);
        const int w = static_cast<int>(random() % 300), h = static_cast<int>(random() % 200);
        std::vector<float> px(static_cast<size_t>(w) * h * 3);
        const float spread = (random() % 3 == 0) ? 4.0f : 1.5f;
        // Every fourth image holds only zeros of both signs, negatives and NaN, where the order
        // of equal zeros decides the sign of the peak and of the read-outs.
        const float dark[] = {0.0f, -0.0f, -0.5f, NAN, -NAN};
        const bool darkOnly = round % 4 == 3;
        for (float &v : px) {
            const unsigned pick = random() % 1000;
            if (darkOnly) v = dark[random() % 5];
            else v = pick < 5 ? specials[random() % 10] : std::uniform_real_distribution<float>(-0.2f, spread)(random);
        }
        viewer.rangeMode = static_cast<RangeMode>(random() % 2);
        viewer.quickHisto = static_cast<int>(random() % 2);
        viewer.recalcZoom = static_cast<int>(random() % 2);
        viewer.pendingRecompute = static_cast<int>(random() % 2);
        // A power of two as the zoom (the unzoomed view among them) makes the scale one too.
        const float powersOfTwo[] = {1.0f, 0.5f, 2.0f, 8.0f, 0x1p-10f, 0x1p20f, 0x1p-100f};
        viewer.hZoom = round % 3 == 1 ? powersOfTwo[random() % 7] : std::uniform_real_distribution<float>(0.001f, 6.0f)(random);
        viewer.hOffset = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
        viewer.vZoom = 3.0f;
        expectSameAsReference(px, w, h, ui);
    }
}

TEST_F(ModuleTest, FastComputationEqualsTheStepByStepAlgorithm) {
    openPanel();
    forEachWidth([&] { compareOnRandomImages(ui); });
}

// When the brightest or darkest mean becomes a zero, the last of equal zeros decides its sign,
// also when the running value was not zero before: +0 and -0 means after a grey or a dark pixel,
// in a row shorter than four pixels and in a long one where the zeros sit far apart.
TEST_F(ModuleTest, ReadOutsTakeTheLastOfEqualZeroMeans) {
    openPanel();
    viewer.rangeMode = RANGE_HDR;
    const float z = 0.0f, nz = -0.0f;
    const struct {
        const char *name;
        float first;
        float zeros[2];
        int width;
    } cases[] = {
        {"grey, +0, -0", 0.5f, {z, nz}, 3},     {"grey, -0, +0", 0.5f, {nz, z}, 3},
        {"dark, +0, -0", -0.5f, {z, nz}, 3},    {"dark, -0, +0", -0.5f, {nz, z}, 3},
        {"grey, long row", 0.5f, {z, nz}, 300}, {"dark, long row", -0.5f, {nz, z}, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> px;
        px.insert(px.end(), {c.first, c.first, c.first});
        for (int x = 1; x < c.width; x++) {
            // the first zero early, the second one last; grey or dark pixels between them
            const float v = x == 1 ? c.zeros[0] : x == c.width - 1 ? c.zeros[1] : c.first;
            px.insert(px.end(), {v, v, v});
        }
        expectSameAsReference(px, c.width, 1, ui);
    }
}

// Read-outs whose number changes only in the sign of a zero from one row to the next: the
// second row's texts must show the new sign.
TEST_F(ModuleTest, ReadOutsShowAZeroTurningNegativeOnTheNextRow) {
    openPanel();
    viewer.rangeMode = RANGE_HDR;
    const float z = 0.0f, nz = -0.0f;
    // row 0: grey then +0 (Low becomes 0); row 1: -0 twice (Low becomes -0)
    const std::vector<float> px = {0.5f, 0.5f, 0.5f, z, z, z, nz, nz, nz, nz, nz, nz};
    expectSameAsReference(px, 2, 2, ui);
    EXPECT_EQ(ui.low->texts, (std::vector<std::string>{"0.000000", "-0.000000"}));
}

// A single bright value and a single dark pixel at every position of short rows, and near the
// ends of rows around the chunk size, with each set of vector steps: the peak and the read-outs
// must find them wherever they fall among the vector lanes and the leftover values.
TEST_F(ModuleTest, PrescanFindsExtremesInEveryLane) {
    openPanel();
    viewer.rangeMode = RANGE_HDR;
    forEachWidth([&] {
        for (const int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255, 256, 257}) {
            for (int at = 0; at < w; at++) {
                if (w > 13 && at > 12 && at < w - 13) continue;
                for (int c = 0; c < 3; c++) {
                    SCOPED_TRACE("width " + std::to_string(w) + ", at " + std::to_string(at) + ", channel " + std::to_string(c));
                    std::vector<float> px(static_cast<size_t>(w) * 3, 0.25f);
                    px[3 * at + c] = 3.0f;
                    if (w > 1) {
                        const int dark = (at + 1) % w;
                        px[3 * dark] = px[3 * dark + 1] = px[3 * dark + 2] = -1.0f;
                    }
                    expectSameAsReference(px, w, 1, ui);
                    if (HasFailure()) return;  // one place is enough to tell
                }
            }
        }
    });
}
