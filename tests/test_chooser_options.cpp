// The image chooser, the tracking of host image changes, and the options menu.
#include "engine/image_list.h"
#include "panel/image_chooser.h"
#include "panel/options_menu.h"
#include "tests/fixture.h"

using standin::host;

namespace {

// Collects the code of each change event the host recorded, and checks on the way that every event
// carries onImageListChange. An empty result means the module sent no change event at all.
std::vector<int> changeCodes() {
    std::vector<int> codes;
    for (const auto &event : host().changeEvents) {
        EXPECT_EQ(event.first, onImageListChange);
        codes.push_back(event.second);
    }
    return codes;
}

}  // namespace

// Opens the panel after the base setup, so ui.chooser, ui.options and ui.view exist in every
// chooser test.
class ChooserTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        openPanel();
    }
};

// With no images the chooser holds only "none", so the count is 1. Index 1 already lies past the
// end, so it gives a null name and no image.
TEST_F(ChooserTest, CountNamesAndIndexWalk) {
    EXPECT_EQ(imagePopupCount(nullptr), 1);
    EXPECT_STREQ(imagePopupName(nullptr, 0), "none");
    EXPECT_EQ(imagePopupName(nullptr, 1), nullptr);
    EXPECT_EQ(imageByIndex(1), nullptr);

    standin::Image &a = standin::addImage("alpha", 1, 1), &b = standin::addImage("beta", 1, 1);
    standin::Image &c = standin::addImage("gamma", 1, 1);
    // Three added images plus the leading "none" entry make 4 items. The images follow in the
    // order they were added.
    EXPECT_EQ(imagePopupCount(nullptr), 4);
    const struct {
        int index;
        const char *name;
        void *image;
    } cases[] = {{0, "none", nullptr}, {1, "alpha", &a}, {2, "beta", &b}, {3, "gamma", &c},
                 {4, nullptr, nullptr}, {-1, nullptr, nullptr}, {-7, nullptr, nullptr}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.index);
        if (k.name) EXPECT_STREQ(imagePopupName(nullptr, k.index), k.name);
        else EXPECT_EQ(imagePopupName(nullptr, k.index), nullptr);
        EXPECT_EQ(imageByIndex(k.index), k.image);
    }
}

TEST_F(ChooserTest, ChoosingResetsTheViewAndComputes) {
    uniformImage("u", 10, 10, 0.5f, 0.5f, 0.5f);
    // Every field starts away from its default, so the checks below show which fields the choice
    // overwrites and which it leaves alone.
    viewer.hZoom = 2.5f, viewer.vZoom = 3.0f, viewer.hOffset = 0.3f;
    viewer.recalcZoom = viewer.quickHisto = true;
    viewer.pendingRecompute = true;
    viewer.lastVZoomDrag = 9;
    const int drawsBefore = ui.view->draws;
    standin::chooseItem(ui.chooser, 1);
    EXPECT_EQ(viewer.currentImage, host().images[0]);
    EXPECT_EQ(viewer.hZoom, 1.0f);
    EXPECT_EQ(viewer.hOffset, 0.0f);
    EXPECT_EQ(viewer.vZoom, 256.0f / 100.0f);  // the automatic scale
    // The saved zooms copy the values just computed. Later tests rely on 2.56 staying saved after
    // "none" is chosen.
    EXPECT_EQ(viewer.savedHZoom, 1.0f);
    EXPECT_EQ(viewer.savedVZoom, 2.56f);
    EXPECT_EQ(viewer.lastHZoomDrag, 1);
    EXPECT_EQ(viewer.lastOffsetDrag, 1);
    // The drag memories of the horizontal zoom and the offset go back to 1, while the vertical
    // zoom's stays at 9.
    EXPECT_EQ(viewer.lastVZoomDrag, 9);
    EXPECT_FALSE(viewer.recalcZoom);
    EXPECT_FALSE(viewer.quickHisto);
    EXPECT_FALSE(viewer.pendingRecompute);
    EXPECT_EQ(ui.view->draws, drawsBefore + 1);
}

// The first choice fills bin 128 with all 100 pixels of value 0.5. Choosing "none" (0) or index 5,
// past the end of a one-image list, then clears the image and sets vZoom to 1. It reads no pixel,
// so those bins and the saved vertical zoom survive.
TEST_F(ChooserTest, NoneOrAVanishedImageKeepsTheBinsAndSavedZooms) {
    uniformImage("u", 10, 10, 0.5f, 0.5f, 0.5f);
    standin::chooseItem(ui.chooser, 1);
    // The second pass starts with no image already chosen, so it also covers choosing while
    // nothing is shown.
    for (int index : {0, 5}) {
        SCOPED_TRACE(index);
        viewer.quickHisto = true;
        standin::resetPixelCalls();
        standin::chooseItem(ui.chooser, index);
        EXPECT_EQ(viewer.currentImage, nullptr);
        EXPECT_EQ(viewer.binsR[128], 100.0f);
        EXPECT_EQ(viewer.savedVZoom, 2.56f);
        EXPECT_FALSE(viewer.quickHisto);
        EXPECT_EQ(viewer.vZoom, 1.0f);
        EXPECT_EQ(standin::pixelCalls(), 0);
    }
}

TEST_F(ChooserTest, RegistrationFollowsAutoupdate) {
    struct {
        const char *what;
        int autoUpdate;
        int firstChoice, secondChoice;  // firstChoice -1: none made
        // The rows show code 1 whenever an earlier registration is dropped and code 0 whenever a
        // new one is made, which matches the registered counts.
        std::vector<int> codes;         // imageChangeEvent codes of the second choice
        size_t registered;
    } cases[] = {
        {"Autoupdate off", 0, -1, 1, {}, 0},
        {"Autoupdate on, nothing shown", 1, -1, 1, {0}, 1},
        {"Autoupdate on, the same image again", 1, 1, 1, {1, 0}, 1},
        {"Autoupdate on, another image", 1, 1, 2, {1, 0}, 1},
        {"Autoupdate on, none", 1, 1, 0, {1}, 0},
        {"Autoupdate on, an index past the end", 1, 1, 9, {1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row rebuilds the instance, the host and the viewer from scratch, so no callback
        // registered by an earlier row carries over. Image a is item 1 and b is item 2.
        if (instance) instanceDestroy(instance);
        standin::resetHost();
        viewer = ViewerState{};
        openPanel();
        uniformImage("a", 4, 4, 0.5f, 0.5f, 0.5f);
        uniformImage("b", 4, 4, 0.2f, 0.2f, 0.2f);
        viewer.autoUpdate = c.autoUpdate;
        if (c.firstChoice >= 0) standin::chooseItem(ui.chooser, c.firstChoice);
        // Events from the first choice are discarded, so only the second choice's codes are
        // compared.
        host().changeEvents.clear();
        standin::chooseItem(ui.chooser, c.secondChoice);
        EXPECT_EQ(changeCodes(), c.codes);
        EXPECT_EQ(host().changeCallbacks.size(), c.registered);
    }
}

// A change notice only marks the view for recomputation, and the repaint it triggers performs the
// work. The zoom and offset set by dragging must come through unchanged.
TEST_F(ChooserTest, HostChangeRecomputesAtTheNextPaintWithTheUsersZoom) {
    float level = 0.5f;
    // The generator reads level by reference, so changing level below alters what the next pixel
    // read returns without touching the image.
    standin::addGeneratedImage("live", 8, 8, [&level](int, int, float *rgb) { rgb[0] = rgb[1] = rgb[2] = level; });
    viewer.autoUpdate = true;
    standin::chooseItem(ui.chooser, 1);
    standin::dragTo(ui.hZoom, 2);
    standin::dragTo(ui.vZoom, 5);
    standin::dragTo(ui.offset, 3);
    // These values are captured after the drags, so the checks below prove the recomputation keeps
    // the user's zoom instead of resetting it.
    const float hZoom = viewer.hZoom, vZoom = viewer.vZoom, hOffset = viewer.hOffset;
    level = 0.25f;
    const int draws = ui.view->draws;
    standin::fireImageChange();  // the draw runs the recomputation
    EXPECT_EQ(ui.view->draws, draws + 1);
    EXPECT_FALSE(viewer.pendingRecompute);
    // The new level, with the zoom of this moment folded into the scale: 0.25 x 1.1 x 256.
    EXPECT_EQ(viewer.rangeScale, hZoom);
    // All 8 x 8 = 64 pixels move to bin 70, and the old level's bin 128 is left empty.
    EXPECT_EQ(viewer.binsR[70], 64.0f);
    EXPECT_EQ(viewer.binsR[128], 0.0f);
    EXPECT_EQ(viewer.hZoom, hZoom);
    EXPECT_EQ(viewer.vZoom, vZoom);
    EXPECT_EQ(viewer.hOffset, hOffset);
}

// The host may free an image it removes. The stand-in makes every call on a removed image stop
// the process, so these runs prove the module never reads one: when the host says the image is
// about to be destroyed (the module, watching with Autoupdate, lets go of it at once), and when a
// host says nothing, at the next computation (a paint after a change notice, or the options
// menu). Either way the image is forgotten as when "none" is chosen: the view has no bars, the
// change callback is unregistered, and the last bins stay.
enum class Removal { announced, thenChangeNotice, thenMenu };
class RemovedImageTest : public ChooserTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(RemovedImageTest, ARemovedImageIsForgottenNeverRead) {
    standin::Image &kept = uniformImage("kept", 4, 4, 0.25f, 0.25f, 0.25f);
    standin::Image &gone = uniformImage("gone", 4, 4, 0.5f, 0.5f, 0.5f);
    viewer.autoUpdate = true;
    standin::chooseItem(ui.chooser, 2);
    ASSERT_EQ(viewer.currentImage, &gone);
    ASSERT_EQ(host().changeCallbacks.size(), 1u);
    // The read count is recorded before the removal, so any later pixel read of the removed image
    // shows up as an increase.
    const long long reads = gone.pixelCalls;
    // The second argument decides whether the host announces the removal.
    standin::removeImage(gone, GetParam() == Removal::announced);
    if (GetParam() == Removal::announced) {
        EXPECT_EQ(viewer.currentImage, nullptr);  // before any computation
    }
    if (GetParam() == Removal::thenChangeNotice) standin::fireImageChange();  // the paint would recompute
    if (GetParam() == Removal::thenMenu) standin::pickMenuItem(ui.options, 3);  // every use of the menu computes
    EXPECT_EQ(viewer.currentImage, nullptr);
    EXPECT_FALSE(viewer.pendingRecompute);
    EXPECT_TRUE(host().changeCallbacks.empty());
    EXPECT_EQ(gone.pixelCalls, reads);
    // Bin 128 holds the 4 x 4 = 16 pixels at 0.5 that were binned while "gone" was chosen.
    EXPECT_EQ(viewer.binsR[128], 16.0f);  // the bins of its last computation
    EXPECT_EQ(kept.pixelCalls, 0);
    // The images still listed are chosen as before.
    standin::chooseItem(ui.chooser, 1);
    EXPECT_EQ(viewer.currentImage, &kept);
    // The kept image's 16 pixels at 0.25 fill bin 64, which shows that the choice computed from
    // it.
    EXPECT_EQ(viewer.binsR[64], 16.0f);
}

// The lambda maps each Removal value to a readable suffix for the generated test names.
INSTANTIATE_TEST_SUITE_P(Removals, RemovedImageTest,
                         ::testing::Values(Removal::announced, Removal::thenChangeNotice, Removal::thenMenu),
                         [](const ::testing::TestParamInfo<Removal> &info) {
                             return info.param == Removal::announced     ? "AnnouncedByTheHost"
                                    : info.param == Removal::thenChangeNotice ? "UnannouncedThenAChangeNotice"
                                                                            : "UnannouncedThenTheMenu";
                         });

class OptionsTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        openPanel();
    }
    // Passes an answer to the host's menu. An answer of -1 closes the menu without a choice.
    void pick(int item) { standin::pickMenuItem(ui.options, item); }
    // Returns the menu the host built most recently, so it is only valid after at least one pick.
    const standin::Menu &menu() const { return *host().menus.back(); }
};

TEST_F(OptionsTest, NamesShowEachOptionsState) {
    // These flag values decide how the item names come out, so the expected strings belong to this
    // exact state.
    viewer.autoUpdate = 1, viewer.recalcZoom = 0, viewer.quickHisto = true;
    void *list = const_cast<OptionsList *>(&optionsList);
    EXPECT_EQ(optionsMenuCount(list), 4);
    EXPECT_STREQ(optionsMenuName(list, 0), "Info");
    EXPECT_STREQ(optionsMenuName(list, 1), "\003(i:4) Autoupdate");
    EXPECT_STREQ(optionsMenuName(list, 2), "\003(i:11) ReCalc Zoom");
    EXPECT_STREQ(optionsMenuName(list, 3), "\003(i:4) Quickhisto");
    EXPECT_EQ(optionsMenuName(list, 4), nullptr);
    EXPECT_EQ(optionsMenuName(list, -1), nullptr);
    // The host shows what the callbacks answer when the menu opens.
    pick(-1);
    EXPECT_EQ(menu().shownNames, (std::vector<std::string>{"Info", "\003(i:4) Autoupdate", "\003(i:11) ReCalc Zoom",
                                                          "\003(i:4) Quickhisto"}));
}

// Each row starts from the given flags and an optional image, then picks one item. ReCalc Zoom
// switched on also sets QuickHisto, but switched off it leaves QuickHisto alone. Autoupdate
// switched off sends code 1 even without an image, while switched on without an image it sends
// nothing.
TEST_F(OptionsTest, EachItemSwitchesItsFlags) {
    struct {
        const char *what;
        int autoUpdate, recalcZoom, quickHisto;
        bool image;
        int item;
        int wantAuto, wantRecalc, wantQuick;
        std::vector<int> codes;
    } cases[] = {
        {"Autoupdate on with an image", 0, 0, 0, true, 1, 1, 0, 1, {0}},
        {"Autoupdate on without an image", 0, 0, 0, false, 1, 1, 0, 1, {}},
        {"Autoupdate off without an image", 1, 0, 1, false, 1, 0, 0, 1, {1}},
        {"Autoupdate off with an image", 1, 0, 0, true, 1, 0, 0, 0, {1}},
        {"ReCalc Zoom on", 0, 0, 0, true, 2, 0, 1, 1, {}},
        {"ReCalc Zoom off keeps QuickHisto", 0, 1, 1, true, 2, 0, 0, 1, {}},
        {"QuickHisto on", 1, 1, 0, true, 3, 1, 1, 1, {}},
        {"QuickHisto off alone", 1, 1, 1, true, 3, 1, 1, 0, {}},
        {"closed without a choice", 1, 0, 1, true, -1, 1, 0, 1, {}},
        {"Info changes no flag", 0, 1, 0, true, 0, 0, 1, 0, {}},
    };
    uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The image is set directly rather than through the chooser, so no change callback is
        // registered and no event is sent before the pick.
        viewer.currentImage = c.image ? host().images[0] : nullptr;
        viewer.autoUpdate = c.autoUpdate, viewer.recalcZoom = c.recalcZoom, viewer.quickHisto = c.quickHisto;
        host().changeEvents.clear();
        standin::resetPixelCalls();
        const int draws = ui.view->draws;
        pick(c.item);
        EXPECT_EQ(viewer.autoUpdate, c.wantAuto);
        EXPECT_EQ(viewer.recalcZoom, c.wantRecalc);
        EXPECT_EQ(viewer.quickHisto, c.wantQuick);
        EXPECT_EQ(changeCodes(), c.codes);
        // Every pick, including Info and a closed menu, recomputes and redraws. With the 16-pixel
        // image that means 32 pixel calls.
        EXPECT_EQ(standin::pixelCalls(), c.image ? 32 : 0);  // recomputed after every use
        EXPECT_EQ(ui.view->draws, draws + 1);
    }
}

// The menu opens on the last item actually chosen. The first opening uses 0, picking 2 makes the
// next opening 2, a cancel (-1) keeps 2, then 3 and 0 follow in turn.
TEST_F(OptionsTest, MenuOpensOnTheItemChosenLast) {
    std::vector<int> initial;
    for (int answer : {2, -1, 3, 0}) {
        pick(answer);
        initial.push_back(menu().lastInitialItem);
    }
    pick(-1);
    initial.push_back(menu().lastInitialItem);
    EXPECT_EQ(initial, (std::vector<int>{0, 2, 2, 3, 0}));
}

// Info resets the vertical zoom to the automatic 2.56 of the 100-pixel image and shows one
// message. Only its first line, its count of newlines and its last line are checked.
TEST_F(OptionsTest, InfoShowsTheMessageAndRestoresTheAutomaticScale) {
    uniformImage("u", 10, 10, 0.5f, 0.5f, 0.5f);
    standin::chooseItem(ui.chooser, 1);
    standin::dragTo(ui.vZoom, 4);
    EXPECT_NE(viewer.vZoom, 2.56f);
    pick(0);
    EXPECT_EQ(viewer.vZoom, 2.56f);
    ASSERT_EQ(host().infoMessages.size(), 1u);
    EXPECT_EQ(host().infoMessages[0].second, "Info");
    const std::string &text = host().infoMessages[0].first;
    EXPECT_EQ(text.rfind("tallomira\n\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "use at own risk, and have fun.");
}

// Choosing an image switches ReCalc Zoom off, so after the choice the menu shows the same name as
// when the flag is 0.
TEST_F(OptionsTest, ChoosingAnImageSwitchesReCalcZoomOffInTheMenu) {
    uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
    pick(2);
    EXPECT_TRUE(viewer.recalcZoom);
    standin::chooseItem(ui.chooser, 1);
    pick(-1);
    EXPECT_EQ(menu().shownNames[2], "\003(i:11) ReCalc Zoom");
}
