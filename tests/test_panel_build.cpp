// Building the panel: controls, descriptions, texts, layout, callbacks and height.
#include "navigation/probe.h"
#include "navigation/view_controls.h"
#include "panel/image_chooser.h"
#include "panel/options_menu.h"
#include "render/draw.h"
#include "tests/fixture.h"

using standin::Control;

TEST_F(ModuleTest, PanelHasItsFourteenControlsInCreationOrder) {
    openPanel();
    struct {
        const char *type, *label;
        int desc;
    } want[] = {
        {"CustomPopupControl", "", 18}, {"OpenGLControl", "", 19},   {"ButtonControl", "\003(i:16) Options", 2},
        {"ChoiceControl", "", 9},       {"ChoiceControl", "", 9},    {"DragButtonControl", "", 19},
        {"DragButtonControl", "", 19},  {"DragButtonControl", "", 19}, {"ButtonControl", "Reset", 2},
        {"ButtonControl", "Selection", 2}, {"EditControl", "High: ", 1}, {"EditControl", "Low : ", 1},
        {"EditControl", "Pos: ", 1},    {"EditControl", "Val: ", 1},
    };
    const std::vector<Control *> &controls = ui.panel->controls;
    ASSERT_EQ(controls.size(), 14u);
    EXPECT_EQ(ui.panel->title, "Tallomira v3.0");
    for (size_t i = 0; i < 14; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(controls[i]->type, want[i].type);
        EXPECT_EQ(controls[i]->label, want[i].label);
        EXPECT_EQ(controls[i]->desc.type, want[i].desc);
    }
    EXPECT_EQ(controls[3]->items, (std::vector<std::string>{"BW", "R", "G", "B"}));
    EXPECT_EQ(controls[4]->items, (std::vector<std::string>{"HDR", "LDR"}));
    // The descriptions as the host reads them: test_host_contract.cpp.
    // One description record serves all: a button leaves the words before it as they were.
    EXPECT_EQ(controls[2]->desc.area.width, 320);
}

TEST_F(ModuleTest, LayoutFollowsTheSizesTheHostReports) {
    // Every control a size of its own, so that each term of the layout shows in the result.
    const std::pair<int, int> sizes[14] = {{111, 23}, {331, 171}, {67, 21}, {90, 20}, {61, 19}, {29, 17}, {31, 18},
                                           {37, 16},  {47, 22},   {53, 26}, {71, 24}, {73, 25}, {79, 27}, {83, 28}};
    for (int i = 0; i < 14; i++) standin::host().sizeOverrides[i] = sizes[i];
    openPanel();
    const std::pair<int, int> at[14] = {
        {0, 0},     {5, 24},   {269, 0},   {113, 0},  {275, 190}, {5, 190}, {29, 190},
        {55, 190},  {135, 190}, {87, 190}, {5, 216},  {5, 240},   {78, 216}, {159, 216},
    };
    for (int i = 0; i < 14; i++) {
        SCOPED_TRACE(ui.panel->controls[i]->type + " " + std::to_string(i));
        EXPECT_EQ(ui.panel->controls[i]->x, at[i].first);
        EXPECT_EQ(ui.panel->controls[i]->y, at[i].second);
    }
    EXPECT_EQ(viewer.viewTop, 24);
    EXPECT_EQ(ui.panel->height, 24 + 171 + 22 + 45);
    EXPECT_EQ(ui.panel->controls[7]->desc.area.width, 29);
    EXPECT_EQ(ui.panel->controls[7]->desc.area.height, 17);
}

// A panel built after an earlier one starts its view afresh (zoom, offset, position below the
// chooser, no pending recomputation) but keeps the channel and the range the artist chose.
TEST_F(ModuleTest, BuildStartsTheViewAfreshAndKeepsTheChannelAndRange) {
    viewer.channel = CHANNEL_B;
    viewer.rangeMode = RANGE_LDR;
    viewer.hZoom = 3.0f;
    viewer.vZoom = 2.5f;
    viewer.hOffset = 0.4f;
    viewer.viewTop = 30;
    viewer.pendingRecompute = true;
    openPanel();
    for (Control *field : {ui.high, ui.low, ui.pos, ui.val}) EXPECT_EQ(field->texts, std::vector<std::string>{"-"});
    EXPECT_EQ(ui.channel->value, 3);
    EXPECT_EQ(viewer.channel, CHANNEL_B);
    EXPECT_EQ(ui.range->value, 1);
    EXPECT_EQ(viewer.rangeMode, RANGE_LDR);
    EXPECT_EQ(ui.vZoom->value, 0);
    EXPECT_EQ(viewer.hZoom, 1.0f);
    EXPECT_EQ(viewer.vZoom, 1.0f);
    EXPECT_EQ(viewer.hOffset, 0.0f);
    EXPECT_EQ(viewer.viewTop, 21);  // the chooser's 20 + 1
    EXPECT_FALSE(viewer.pendingRecompute);
}

TEST_F(ModuleTest, CallbacksAreInstalledUserDataFirst) {
    standin::host().recordCalls = true;
    openPanel();
    std::vector<std::pair<int, int>> installs;  // control index, tag
    for (const standin::CallRecord &call : standin::host().calls)
        if (call.what == "set" && (call.tag == CTL_USERDATA || call.tag == CTL_EVENT || call.tag == CTL_DRAW))
            installs.push_back({call.control, call.tag});
    std::vector<std::pair<int, int>> want;
    for (int control : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        want.insert(want.end(), {{control, CTL_USERDATA}, {control, CTL_EVENT}});
        if (control == 1) want.push_back({control, CTL_DRAW});  // the view: the host's draw callback too
    }
    EXPECT_EQ(installs, want);
    // What each event callback does: the tests of the controls, which the stand-in drives.
    const std::vector<Control *> &c = ui.panel->controls;
    EXPECT_EQ(c[1]->userData, nullptr);
    for (int i = 10; i < 14; i++) EXPECT_EQ(c[i]->event, nullptr);
}

TEST_F(ModuleTest, MenuCreationFailingBuildsNothing) {
    standin::host().failMenuCreate = true;
    void *inst = instanceCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(activateInterface(inst), 2);
    EXPECT_TRUE(standin::host().panels.empty());
    EXPECT_TRUE(standin::host().controls.empty());
    EXPECT_EQ(static_cast<HistInstance *>(inst)->panel, nullptr);
    instanceDestroy(inst);
}

// A menu belongs to a panel: one made for a panel that could not be created is freed at once,
// and the menu of the panel opened before stays the one the module deploys.
TEST_F(ModuleTest, PanelCreationFailingFreesItsMenuAndKeepsTheEarlierOne) {
    openPanel();
    void *earlier = viewer.optionsMenu;
    standin::host().failPanelCreate = true;
    void *inst = instanceCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(activateInterface(inst), 2);
    ASSERT_EQ(standin::host().menus.size(), 2u);
    EXPECT_FALSE(standin::host().menus[1]->alive);
    EXPECT_EQ(viewer.optionsMenu, earlier);
    EXPECT_EQ(static_cast<HistInstance *>(inst)->panel, nullptr);
    instanceDestroy(inst);
    standin::pickMenuItem(ui.options, 0);
    EXPECT_EQ(standin::host().menus[0]->deployments, 1);
}

// A new panel's vertical zoom and offset buttons start at 0, and so do the values they are
// compared with: a first rise is a rise, whatever the buttons of the earlier panel reported.
TEST_F(ModuleTest, ReopeningStartsTheDragButtonsAfresh) {
    uniformImage("u", 10, 10, 0.5f, 0.5f, 0.5f);
    openPanel();
    standin::chooseItem(ui.chooser, 1);
    standin::dragTo(ui.vZoom, 5);
    standin::dragTo(ui.offset, 6);
    ASSERT_EQ(activateInterface(instance), 0);
    standin::PanelControls again;
    std::string error;
    ASSERT_TRUE(standin::findPanelControls(standin::lastPanel(), again, error)) << error;
    EXPECT_EQ(again.vZoom->value, 0);
    standin::dragTo(again.vZoom, 1);
    EXPECT_FLOAT_EQ(viewer.vZoom, 0.9f);  // a rise lowers the bars
    standin::dragTo(again.offset, 1);
    EXPECT_FLOAT_EQ(viewer.hOffset, 0.01f);
}

TEST_F(ModuleTest, ReopeningKeepsTheImageAndItsBins) {
    uniformImage("u", 10, 10, 0.5f, 0.5f, 0.5f);
    openPanel();
    standin::chooseItem(ui.chooser, 1);
    standin::dragTo(ui.hZoom, 3);
    ASSERT_EQ(activateInterface(instance), 0);
    EXPECT_EQ(standin::host().panels.size(), 2u);
    EXPECT_TRUE(standin::host().panels[0]->open);  // the first panel stays open
    EXPECT_NE(viewer.currentImage, nullptr);
    EXPECT_EQ(viewer.binsR[128], 100.0f);
    EXPECT_EQ(viewer.hZoom, 1.0f);
    EXPECT_EQ(viewer.vZoom, 1.0f);
    EXPECT_EQ(standin::lastPanel()->controls[0]->value, 0);  // the new chooser is not set
}
