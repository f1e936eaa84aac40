// The window's front end without a window: frames of input replayed through its own input
// translation, drawn offscreen, and what the module received checked against what the same
// acts give through the scripted user actions; and the pictures.
#include "standin/frontend.h"
#include "standin/offscreen_gl.h"
#include "tests/fixture.h"

using standin::InputFrame;

namespace {

class WindowReplay : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // A ramp over 0..1.2 in red, a constant green, a dark blue: 64 x 32.
        standin::addGeneratedImage("ramp", 64, 32, [](int x, int, float *rgb) {
            rgb[0] = static_cast<float>(x) / 53.0f;
            rgb[1] = 0.5f;
            rgb[2] = 0.1f;
        });
        openPanel();
    }
    void TearDown() override {
        if (front.imgui) standin::tearDownFrontEnd(front);
        ModuleTest::TearDown();
    }

    // The front end at `scale`, offscreen, taking its frames from `frames`.
    void start(float scale = 1.0f) {
        int width = 0, height = 0;
        standin::panelSize(*ui.panel, width, height);
        ASSERT_TRUE(standin::makeOffscreenCurrent(static_cast<int>(width * scale), static_cast<int>(height * scale)));
        std::string why;
        ASSERT_TRUE(standin::setUpFrontEnd(front, ui, scale, why)) << why;
        standin::useFrontEnd(front);
        front.nextFrame = [this](InputFrame &in) { return next < frames.size() ? (in = frames[next++], true) : false; };
        frames.push_back(InputFrame());  // a first frame with the pointer away, as a window draws before any event
    }

    // The frames of a click at panel (x, y): the pointer there, pressed, released.
    void click(float x, float y) {
        move(x, y);
        frames.push_back({x * front.scale, y * front.scale, true});
        frames.push_back({x * front.scale, y * front.scale, false});
    }
    void move(float x, float y, bool down = false) { frames.push_back({x * front.scale, y * front.scale, down}); }
    void run() {
        standin::runFrames(front);
        ASSERT_EQ(next, frames.size()) << "frames left over";
        frames.clear(), next = 0;
    }

    // The centre of a control in panel pixels.
    static float centreX(const standin::Control *c) { return static_cast<float>(c->x) + static_cast<float>(c->w) / 2; }
    static float centreY(const standin::Control *c) { return static_cast<float>(c->y) + static_cast<float>(c->h) / 2; }

    standin::FrontEnd front;
    std::vector<InputFrame> frames;
    size_t next = 0;
};

}  // namespace

// Picking an image in the chooser's list and a channel: the module gets the choices' events.
TEST_F(WindowReplay, TheChooserAndTheChoicesTakeClicks) {
    start();
    click(centreX(ui.chooser), centreY(ui.chooser));  // opens the list
    move(40, 20 + 17 + 8);                            // its second row: the first image
    click(40, 20 + 17 + 8);
    click(static_cast<float>(ui.channel->x) + 28 + 21 + 10, centreY(ui.channel));  // "G", after "BW" and "R"
    run();
    EXPECT_EQ(ui.chooser->value, 1);
    EXPECT_EQ(viewer.currentImage, standin::host().images[0]);
    EXPECT_EQ(ui.channel->value, 2);
    EXPECT_EQ(viewer.channel, CHANNEL_G);
}

// Over the view, the pointer reaches the panel's mouse callbacks in panel pixels, with the
// button bit while it is held: the same probe and selection as the scripted mouse gives.
TEST_F(WindowReplay, ThePointerReachesThePanelsMouseCallbacks) {
    standin::chooseItem(ui.chooser, 1);
    start();
    move(150, 100);
    move(60, 100);
    move(60, 100, true);    // press
    move(140, 100, true);   // drag
    move(140, 100, false);  // release
    click(centreX(ui.selection), centreY(ui.selection));
    move(150, 100);
    run();
    EXPECT_FALSE(viewer.dragging);
    const std::string pos = ui.pos->text, val = ui.val->text;
    const float dragStart = viewer.dragStartX, mouseX = viewer.mouseX, hZoom = viewer.hZoom, hOffset = viewer.hOffset;
    EXPECT_NE(hZoom, 1.0f);

    // The same through the scripted user actions, from the same state.
    standin::chooseItem(ui.chooser, 1);
    standin::mouseMove(ui.panel, 150, 100);
    standin::mouseMove(ui.panel, 60, 100);
    standin::mousePress(ui.panel, 60, 100);
    standin::mouseMove(ui.panel, 140, 100);
    standin::mouseRelease(ui.panel, 140, 100);
    standin::press(ui.selection);
    standin::mouseMove(ui.panel, 150, 100);
    EXPECT_EQ(viewer.dragStartX, dragStart);
    EXPECT_EQ(viewer.mouseX, mouseX);
    EXPECT_EQ(viewer.hZoom, hZoom);
    EXPECT_EQ(viewer.hOffset, hOffset);
    EXPECT_EQ(ui.pos->text, pos);
    EXPECT_EQ(ui.val->text, val);
}

// A drag button follows the pointer's travel, one event a frame in which its value changed;
// a press on a control, and moves over it, reach no mouse callback.
TEST_F(WindowReplay, DragButtonsFollowThePointer) {
    standin::chooseItem(ui.chooser, 1);
    start();
    const float x = centreX(ui.hZoom), y = centreY(ui.hZoom);
    move(x, y);
    move(x, y, true);
    for (int step = 1; step <= 3; step++) move(x + 4.0f * static_cast<float>(step), y, true);  // one unit a frame
    move(x + 12, y, false);
    run();
    EXPECT_EQ(ui.hZoom->value, 3);
    EXPECT_FALSE(viewer.dragging);
    EXPECT_EQ(viewer.mouseX, 0.0f);  // as it was: no mouse event reached the panel
    const float zoom = viewer.hZoom;
    EXPECT_GT(zoom, 1.0f);
    // The same three events through the scripted drag, from the same state.
    standin::chooseItem(ui.chooser, 1);
    for (int value = 1; value <= 3; value++) standin::dragTo(ui.hZoom, value);
    EXPECT_EQ(viewer.hZoom, zoom);
}

// The options menu answers with the item picked, and the Info message stays until it is
// dismissed; while either waits, nothing calls into the module (its chooser's names are not
// asked, nothing is drawn).
TEST_F(WindowReplay, MenusAndMessagesWaitForThePerson) {
    start();
    static int nameCalls;
    static PopupName name;
    nameCalls = 0;
    name = ui.chooser->desc.popup.name;
    ui.chooser->desc.popup.name = [](void *data, int index) { return nameCalls++, name(data, index); };
    int callsWhileWaiting = -1;
    const auto showMessage = standin::host().showMessage;
    standin::host().showMessage = [&](const std::string &text, const std::string &title) {
        const int calls = nameCalls, draws = ui.view->draws;
        showMessage(text, title);
        callsWhileWaiting = nameCalls - calls + ui.view->draws - draws;
    };
    const float menuX = centreX(ui.options), row = 17;
    click(menuX, centreY(ui.options));
    click(menuX, 20 + row + 8);  // Autoupdate
    click(menuX, centreY(ui.options));
    click(menuX, 20 + 8);  // Info
    move(40, 160);         // the message's OK, as the window shows it over this panel
    move(40, 167);
    move(40, 167, true);
    move(40, 167, false);
    move(100, 100);
    run();
    EXPECT_TRUE(viewer.autoUpdate);
    ASSERT_EQ(standin::host().infoMessages.size(), 1u);
    EXPECT_EQ(callsWhileWaiting, 0);
    EXPECT_EQ(standin::host().menus.back()->deployments, 2);
    EXPECT_FALSE(front.closed);
}

// The panel's picture holds the view's pixels as drawn, and at scale 2 each of them as a block
// of two by two, without smoothing. (The bottom row of controls covers the view's last 5 rows.)
TEST_F(WindowReplay, ThePictureShowsTheViewPixelsEnlargedWithoutSmoothing) {
    standin::chooseItem(ui.chooser, 1);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        if (front.imgui) standin::tearDownFrontEnd(front);
        start(scale);
        standin::paint(ui.view);
        const std::vector<unsigned char> view = standin::viewPixels(front), panel = standin::panelPixels(front);
        const int w = standin::windowWidth(front), s = static_cast<int>(scale);
        int differing = 0;
        for (int y = 0; y < 155; y++)
            for (int x = 0; x < 320; x++)
                for (int dy = 0; dy < s; dy++)
                    for (int dx = 0; dx < s; dx++) {
                        const unsigned char *p = &panel[((static_cast<size_t>((ui.view->y + 0) * s + y * s + dy) * w) + ui.view->x * s + x * s + dx) * 4];
                        const unsigned char *v = &view[(static_cast<size_t>(y) * 320 + x) * 4];
                        differing += p[0] != v[0] || p[1] != v[1] || p[2] != v[2];
                    }
        EXPECT_EQ(differing, 0);
    }
}

// A read-out longer than its field is cut off at the field's edge; resting the pointer on the
// field shows the whole text beside it. A text that fits shows nothing more. (The pointer there
// also reaches the panel, whose probe then fills Pos and Val: those two fields are not compared.)
TEST_F(WindowReplay, AReadOutTooLongForItsFieldShowsWhollyUnderThePointer) {
    standin::addGeneratedImage("huge", 8, 8, [](int x, int, float *rgb) { rgb[0] = rgb[1] = rgb[2] = x ? 1e30f : 0.0f; });
    start();
    const standin::Control *high = ui.high;
    const InputFrame onHigh{static_cast<float>(high->x + high->w - 10), centreY(high), false};
    const auto inProbeFields = [this](int x, int y) {
        for (const standin::Control *c : {ui.pos, ui.val})
            if (x >= c->x && x < c->x + c->w && y >= c->y && y < c->y + c->h) return true;
        return false;
    };
    for (const int item : {1, 2}) {
        SCOPED_TRACE(item);
        standin::chooseItem(ui.chooser, item);
        EXPECT_EQ(high->text.size() > 10, item == 2) << high->text;
        const std::vector<unsigned char> away = standin::panelPixels(front);
        frames.push_back(onHigh);  // a frame with the pointer there first: a tooltip shows from its second
        run();
        const std::vector<unsigned char> on = standin::panelPixels(front, onHigh);
        ASSERT_EQ(away.size(), on.size());
        const int w = standin::windowWidth(front);
        int differing = 0;
        for (size_t i = 0; i < away.size(); i += 4) {
            const int x = static_cast<int>(i / 4 % static_cast<size_t>(w)), y = static_cast<int>(i / 4 / static_cast<size_t>(w));
            differing += !inProbeFields(x, y) && memcmp(&away[i], &on[i], 3) != 0;
        }
        if (item == 1) EXPECT_EQ(differing, 0);
        else EXPECT_GT(differing, 200);
    }
}
