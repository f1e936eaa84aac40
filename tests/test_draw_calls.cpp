// The drawing's exact GL call stream, recorded instead of rendered.
#include <GL/gl.h>
#include <math.h>

#include "render/draw.h"
#include "render/geometry.h"
#include "tests/draw_stream.h"
#include "tests/fixture.h"

namespace {

using Colour = std::array<double, 4>;

// The components are built from floats, so each one holds the float-rounded value (0.1f, not 0.1).
// That matches colours recorded from glColor4f arguments.
Colour c4(float r, float g, float b, float a) { return {r, g, b, a}; }

const Colour BAND = c4(0.3f, 0.3f, 0.3f, 0.1f);
const Colour BW_DIM = c4(0.1f, 0.1f, 0.1f, 0.2f), BW_HI = c4(0.1f, 0.1f, 0.1f, 0.6f);
const Colour R_DIM = c4(0.6f, 0.4f, 0.4f, 0.2f), R_HI = c4(0.8f, 0.4f, 0.4f, 0.6f);
const Colour G_DIM = c4(0.4f, 0.6f, 0.4f, 0.2f), G_HI = c4(0.4f, 0.8f, 0.4f, 0.6f);
const Colour B_DIM = c4(0.4f, 0.4f, 0.6f, 0.2f), B_HI = c4(0.4f, 0.4f, 0.8f, 0.6f);
// The colour of the drag rectangle. The bands use BAND, and each channel set has a dimmed and a
// highlighted colour.
const Colour SELECTION = c4(0.5f, 0.5f, 0.5f, 0.4f);

class DrawCallsTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        openPanel();
        // Opening the panel may already draw, so the recording is cleared and each test sees only
        // its own calls.
        clearGlCalls();
    }
    // A chosen image with a known histogram, as after an image choice.
    void chooseRamp() {
        std::vector<float> px;
        // Red runs from 0 to 1 across 256 pixels, so each red bin from 0 to 255 gets one pixel.
        // All green pixels sit at 0.5 and all blue pixels at 0.25.
        for (int i = 0; i < 256; i++) px.insert(px.end(), {i / 255.0f, 0.5f, 0.25f});
        standin::addImage("ramp", 256, 1, px);
        standin::chooseItem(ui.chooser, 1);
        // The image choice redraws, so the recording is cleared again before the test's own
        // drawing.
        clearGlCalls();
    }
    // Keeps only the line strips of exactly this colour, in drawing order, so element i is bar i
    // of that set.
    std::vector<GlBlock> barsOf(const Colour &colour) {
        std::vector<GlBlock> out;
        for (const GlBlock &b : glBlocks())
            if (b.mode == GL_LINE_STRIP && b.colour == colour) out.push_back(b);
        return out;
    }
};

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const GlCall &c : glCalls()) out.push_back(c.name);
    return out;
}

}  // namespace

TEST_F(DrawCallsTest, WithoutAnImageOnlyTheClearColourIsDrawn) {
    // Dragging is set, but with no image not even the selection rectangle is drawn.
    viewer.dragging = true;  // no rectangle either
    drawView(nullptr, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"glDisable", "glBlendFunc", "glEnable", "glShadeModel",
                                                 "glClearColor", "glClear", "glFlush"}));
    const std::vector<GlCall> &c = glCalls();
    EXPECT_EQ(c[0].args, std::vector<double>{GL_BLEND});
    EXPECT_EQ(c[1].args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(c[2].args, std::vector<double>{GL_BLEND});
    EXPECT_EQ(c[3].args, std::vector<double>{GL_SMOOTH});
    EXPECT_EQ(c[4].args, (std::vector<double>{0.6f, 0.6f, 0.6f, 0.0f}));
    EXPECT_EQ(c[5].args, std::vector<double>{GL_COLOR_BUFFER_BIT});
}

TEST_F(DrawCallsTest, EachChannelChoiceDrawsItsSetLastAndHighlighted) {
    chooseRamp();
    // The two bands come first, then the three unchosen sets dimmed, and the chosen set last in
    // its highlighted colour. When BW is chosen there is no BW_DIM.
    const std::vector<Colour> orders[] = {
        {BAND, B_DIM, G_DIM, R_DIM, BW_HI},
        {BAND, BW_DIM, B_DIM, G_DIM, R_HI},
        {BAND, BW_DIM, R_DIM, B_DIM, G_HI},
        {BAND, BW_DIM, G_DIM, R_DIM, B_HI},
    };
    for (int channel = 0; channel < 4; channel++) {
        SCOPED_TRACE(channel);
        standin::chooseItem(ui.channel, channel);  // redraws
        EXPECT_EQ(viewer.channel, channel);
        EXPECT_EQ(glColours(), orders[channel]);
        // There are two band quads plus 310 bars for each of the four sets.
        EXPECT_EQ(glBlocks().size(), 2u + 4 * 310);
        EXPECT_EQ(glCalls().back().name, "glFlush");
        clearGlCalls();
    }
}

TEST_F(DrawCallsTest, BarsRiseFromTheBaselineByTheirCounts) {
    chooseRamp();
    const float base = -0.9375f;
    const ViewGeometry g = viewGeometry();
    drawView(nullptr, nullptr);
    const std::vector<GlBlock> red = barsOf(R_DIM), bw = barsOf(BW_HI);
    ASSERT_EQ(red.size(), 310u);
    ASSERT_EQ(bw.size(), 310u);
    // The bars run past bin 255 up to 309. The ramp puts nothing there, so those bars have zero
    // height.
    for (int i : {0, 128, 255, 256, 309}) {
        SCOPED_TRACE(i);
        ASSERT_EQ(red[i].vertices.size(), 2u);
        EXPECT_EQ(red[i].vertices[0][0], g.barX(i));
        EXPECT_EQ(red[i].vertices[0][1], base);
        EXPECT_EQ(red[i].vertices[1][1], base + 1.0f / 160.0f * viewer.vZoom * viewer.binsR[i]);
        // BW: the summed counts times 0.333.
        const float sum = viewer.binsR[i] + viewer.binsG[i] + viewer.binsB[i];
        // The BW bar scales the sum of the three counts by 0.333 and is capped at the view's top
        // edge of 1.
        EXPECT_EQ(bw[i].vertices[1][1], fminf(1.0f, base + 0.333f / 160.0f * viewer.vZoom * sum));
    }
    EXPECT_EQ(red[300].vertices[1][1], base);  // an empty bin is a strip of zero length
}

TEST_F(DrawCallsTest, TopsAreCappedAtTheViewsTopEdge) {
    chooseRamp();
    // This count pushes bar 7's top far above 1, so the cap must bring it back to exactly 1.0.
    viewer.binsR[7] = 1e6f;
    drawView(nullptr, nullptr);
    EXPECT_EQ(barsOf(R_DIM)[7].vertices[1][1], 1.0);
}

TEST_F(DrawCallsTest, BarsRightOfTheViewAreSkipped) {
    chooseRamp();
    viewer.hZoom = 4.0f;  // bar i at -1 + (10 + 2i) / 80 + offset
    viewer.hOffset = 0.001f;
    drawView(nullptr, nullptr);
    const std::vector<GlBlock> red = barsOf(R_DIM);
    // Bar i fits while -1 + (10 + 2i) / 80 + 0.001 <= 1, that is while 10 + 2i <= 159.92. That
    // holds up to i = 74, which gives 75 bars.
    ASSERT_EQ(red.size(), 75u);
    EXPECT_LE(red.back().vertices[0][0], 1.0);
    viewer.hZoom = 1.0f;
    viewer.hOffset = -3.0f;  // every bar lies left of the view, and each is still issued
    clearGlCalls();
    drawView(nullptr, nullptr);
    EXPECT_EQ(barsOf(R_DIM).size(), 310u);
}

TEST_F(DrawCallsTest, RangeBandsAreFiveVertexQuadsOutsideZeroToOne) {
    chooseRamp();
    drawView(nullptr, nullptr);
    const std::vector<GlBlock> blocks = glBlocks();
    ASSERT_GE(blocks.size(), 2u);
    const ViewGeometry g = viewGeometry();
    // The bands span from the baseline up to 1 minus the vertical margin.
    const double base = g.baseY, top = 1.0f - g.marginY;
    using V = std::vector<std::array<double, 2>>;
    EXPECT_EQ(blocks[0].mode, GL_QUADS);
    // The right band runs from the x of value 1 out to the view's right edge. Each quad repeats
    // its first vertex to close, which makes five vertices.
    EXPECT_EQ(blocks[0].vertices, (V{{g.oneX, base}, {g.oneX, top}, {1, top}, {1, base}, {g.oneX, base}}));
    EXPECT_EQ(blocks[1].vertices, (V{{g.zeroX, base}, {g.zeroX, top}, {-1, top}, {-1, base}, {g.zeroX, base}}));
    EXPECT_EQ(blocks[0].colour, BAND);
}

TEST_F(DrawCallsTest, DragRectangleSpansTheFullHeight) {
    chooseRamp();
    struct {
        float start, end;
    } cases[] = {{-0.5f, 0.25f}, {0.25f, -0.5f}, {0.1f, 0.1f}};
    for (const auto &c : cases) {
        viewer.dragging = true;
        viewer.dragStartX = c.start;
        viewer.mouseX = c.end;
        clearGlCalls();
        drawView(nullptr, nullptr);
        // The selection rectangle is the last block drawn, on top of the bars.
        const GlBlock last = glBlocks().back();
        EXPECT_EQ(last.mode, GL_QUADS);
        EXPECT_EQ(last.colour, SELECTION);
        using V = std::vector<std::array<double, 2>>;
        EXPECT_EQ(last.vertices, (V{{c.start, -1}, {c.end, -1}, {c.end, 1}, {c.start, 1}, {c.start, -1}}));
    }
}

TEST_F(DrawCallsTest, PendingChangeRecomputesBeforeDrawingAndKeepsTheScale) {
    // The image marks every pixel read in the GL stream, so the order can be checked.
    float value = 0.5f;
    standin::addGeneratedImage("live", 8, 8, [&value](int, int, float *rgb) {
        glCalls().push_back({"pixel", {}});
        rgb[0] = rgb[1] = rgb[2] = value;
    });
    standin::chooseItem(ui.chooser, 1);
    viewer.vZoom = 3.0f;
    value = 0.25f;
    viewer.pendingRecompute = true;
    clearGlCalls();
    drawView(nullptr, nullptr);
    const std::vector<std::string> n = names();
    // Index of the first call with this name, or the stream's size if there is none.
    auto firstOf = [&](const char *name) { return std::find(n.begin(), n.end(), name) - n.begin(); };
    EXPECT_LT(firstOf("glClear"), firstOf("pixel"));
    // The last pixel read comes before the first glColor4f. Together with the check above, this
    // means recomputation happens after the clear but before any bar is coloured.
    EXPECT_LT(std::find(n.rbegin(), n.rend(), "pixel").base() - n.begin(), firstOf("glColor4f") + 1);
    // The 8 x 8 image is read twice over, 2 x 64 reads, during the one recomputation.
    EXPECT_EQ(std::count(n.begin(), n.end(), "pixel"), 2 * 64);
    EXPECT_EQ(viewer.vZoom, 3.0f);
    EXPECT_FALSE(viewer.pendingRecompute);
    // The new level 0.25 puts all 64 pixels in bin 64, while the vertical zoom of 3 set before
    // stays.
    EXPECT_EQ(viewer.binsR[64], 64.0f);  // the new value's bin
}

// The host paints the view through its draw callback (tag 13) whenever it needs to, and a
// redraw request through either: both give the same picture.
TEST_F(DrawCallsTest, TheHostsDrawCallbackPaintsTheSameView) {
    chooseRamp();
    ASSERT_NE(ui.view->draw, nullptr);
    // The view's event callback is called directly, with its own user data, as a redraw request
    // would call it.
    ui.view->event(ui.view, ui.view->userData);
    const std::vector<GlCall> byEvent = glCalls();
    clearGlCalls();
    standin::paint(ui.view);  // the stand-in, as the host, takes tag 13 where it is set
    // Over 1000 calls shows that a full picture with bars was drawn, not just the clear. The two
    // streams are then compared call by call, names and arguments.
    ASSERT_GT(byEvent.size(), 1000u);
    ASSERT_EQ(glCalls().size(), byEvent.size());
    for (size_t i = 0; i < byEvent.size(); i++) {
        EXPECT_EQ(glCalls()[i].name, byEvent[i].name);
        EXPECT_EQ(glCalls()[i].args, byEvent[i].args);
    }
}
