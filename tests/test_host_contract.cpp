// The records as the host lays them out and reads them, and the stand-in host as strict as the
// real one: descriptions read at the host's offsets, values written whole, menus with their
// further callbacks null, mouse callbacks gated by the panel's open flags, and every fault that
// would break the real host stopping the process with a message.
#include <string.h>

#include "panel/options_menu.h"
#include "standin/services.h"
#include "tests/fixture.h"

using standin::Control;
using standin::host;

namespace {

// A word of a record at a byte offset from the host's table, read without the header's names.
int intAt(const void *record, size_t offset) {
    int v;
    memcpy(&v, static_cast<const char *>(record) + offset, sizeof v);
    return v;
}
void *pointerAt(const void *record, size_t offset) {
    void *p;
    memcpy(&p, static_cast<const char *>(record) + offset, sizeof p);
    return p;
}
constexpr bool WIDE = sizeof(void *) == 8;

ControlDesc menuDesc() {
    ControlDesc d;
    memset(&d, 0, sizeof d);
    d.popup.type = DESC_POPUP;
    d.popup.width = 100;
    d.popup.count = [](void *) { return 1; };
    d.popup.name = [](void *, int) { return "item"; };
    return d;
}

}  // namespace

// Every control's description as the host reads it, word by word at the offsets of the host's
// own table (a pointer at 8 on 64-bit, an int always at 4), with its callbacks answering.
TEST_F(ModuleTest, DescriptionsReadAtTheHostsOffsets) {
    uniformImage("first", 4, 4, 0.5f, 0.5f, 0.5f);
    uniformImage("second", 4, 4, 0.5f, 0.5f, 0.5f);
    openPanel();
    const std::vector<Control *> &c = ui.panel->controls;
    EXPECT_EQ(sizeof(ControlDesc), WIDE ? 56u : 32u);

    const ControlDesc *popup = &c[0]->desc;  // the chooser: width, count, name
    EXPECT_EQ(intAt(popup, 0), DESC_POPUP);
    EXPECT_EQ(intAt(popup, 4), 100);
    auto count = reinterpret_cast<PopupCount>(pointerAt(popup, 8));
    auto name = reinterpret_cast<PopupName>(pointerAt(popup, WIDE ? 16 : 12));
    ASSERT_TRUE(count && name);
    EXPECT_EQ(count(c[0]->userData), 3);
    EXPECT_STREQ(name(c[0]->userData, 0), "none");
    EXPECT_STREQ(name(c[0]->userData, 2), "second");

    for (int i : {1, 5, 6, 7}) EXPECT_EQ(intAt(&c[i]->desc, 0), DESC_AREA) << i;  // width and height follow
    EXPECT_EQ(intAt(&c[1]->desc, 4), 320);
    EXPECT_EQ(intAt(&c[1]->desc, 8), 160);
    EXPECT_EQ(intAt(&c[5]->desc, 4), -1);
    EXPECT_EQ(intAt(&c[5]->desc, 8), 0);
    EXPECT_EQ(intAt(&c[6]->desc, 4), 0);
    EXPECT_EQ(intAt(&c[6]->desc, 8), -1);
    EXPECT_EQ(intAt(&c[7]->desc, 4), c[5]->w);  // the offset button takes the horizontal one's size
    EXPECT_EQ(intAt(&c[7]->desc, 8), c[5]->h);

    for (int i : {3, 4}) {
        EXPECT_EQ(intAt(&c[i]->desc, 0), DESC_CHOICE);
        auto items = static_cast<const char *const *>(pointerAt(&c[i]->desc, WIDE ? 8 : 4));
        EXPECT_STREQ(items[0], i == 3 ? "BW" : "HDR");
        EXPECT_EQ(intAt(&c[i]->desc, WIDE ? 16 : 8), 0);  // not vertical
    }
    for (int i = 10; i < 14; i++) {
        EXPECT_EQ(intAt(&c[i]->desc, 0), DESC_EDIT);
        EXPECT_EQ(intAt(&c[i]->desc, 4), 10);
    }
    for (int i : {2, 8, 9}) EXPECT_EQ(intAt(&c[i]->desc, 0), DESC_BUTTON);

    // The options menu's description: width, count and name, then three null callbacks.
    const ControlDesc *menu = &host().menus.at(0)->desc;
    const void *menuData = host().menus[0]->userData;
    EXPECT_EQ(intAt(menu, 0), DESC_POPUP);
    EXPECT_EQ(intAt(menu, 4), 200);
    auto menuCount = reinterpret_cast<PopupCount>(pointerAt(menu, 8));
    auto menuName = reinterpret_cast<PopupName>(pointerAt(menu, WIDE ? 16 : 12));
    EXPECT_EQ(menuCount(const_cast<void *>(menuData)), 4);
    EXPECT_STREQ(menuName(const_cast<void *>(menuData), 0), "Info");
    for (size_t at : {WIDE ? 24u : 16u, WIDE ? 32u : 20u, WIDE ? 40u : 24u}) EXPECT_EQ(pointerAt(menu, at), nullptr) << at;
}

// The host answers a whole variant, its default included: the module reads the value itself, the
// first element of a drag button's vector, and not the default or the vector's count.
TEST_F(ModuleTest, ValuesWrittenWholeByTheHostAreReadRight) {
    uniformImage("first", 4, 4, 0.25f, 0.25f, 0.25f);
    uniformImage("second", 4, 4, 0.75f, 0.75f, 0.75f);
    openPanel();
    for (Control *c : ui.panel->controls) c->defaultValue = 77;
    standin::chooseItem(ui.chooser, 2);
    EXPECT_EQ(ui.high->text, "0.750000");
    standin::chooseItem(ui.channel, 3);
    EXPECT_EQ(viewer.channel, CHANNEL_B);
    standin::dragTo(ui.hZoom, 2);  // the first drag after a choice compares with 1
    EXPECT_FLOAT_EQ(viewer.hZoom, 1.1f);
    standin::dragTo(ui.offset, 0);
    EXPECT_FLOAT_EQ(viewer.hOffset, -0.01f);
    standin::dragTo(ui.vZoom, -1);
    EXPECT_GT(viewer.vZoom, viewer.savedVZoom);  // falling: the bars grow
}

// The host's mouse rule: no mouse callback of a panel opened without "mouse trap" (0x08), and
// no move without a button unless it was opened with "mouse track" (0x100) too.
TEST(HostContract, MouseCallbacksFollowThePanelsOpenFlags) {
    static int calls;
    PanelMouse count = [](void *, void *, int, int, int) { calls++; };
    const struct {
        int flags;
        int press, heldMove, freeMove;  // calls for each kind of event
    } cases[] = {{0xD0, 0, 0, 0}, {0x08, 1, 1, 0}, {0x1D8, 1, 1, 1}, {0x100, 0, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        standin::resetHost();
        void *panel = standin::panelFuncs.panelCreate("p", nullptr);
        standin::panelFuncs.panelOpen(panel, c.flags);
        standin::panelFuncs.panelSet(panel, PAN_MOUSEBUTTON, reinterpret_cast<void *>(count));
        standin::panelFuncs.panelSet(panel, PAN_MOUSEMOVE, reinterpret_cast<void *>(count));
        standin::Panel *p = static_cast<standin::Panel *>(panel);
        calls = 0;
        standin::mousePress(p, 10, 10);
        EXPECT_EQ(calls, c.press);
        calls = 0;
        standin::mouseMove(p, 20, 10);
        EXPECT_EQ(calls, c.heldMove);
        standin::mouseRelease(p, 20, 10);
        calls = 0;
        standin::mouseMove(p, 30, 10);
        EXPECT_EQ(calls, c.freeMove);
    }
}

// What would corrupt the real host's memory or crash it stops the stand-in with a message.
TEST(HostContractDeathTest, FaultsStopTheHostWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using standin::panelFuncs;
    using standin::contextMenuFuncs;
    const struct {
        const char *what;
        void (*fault)();
        const char *message;
    } cases[] = {
        {"a panel destroyed while open",
         [] {
             void *panel = panelFuncs.panelCreate("p", nullptr);
             panelFuncs.panelOpen(panel, 0x1D8);
             panelFuncs.panelDestroy(panel);
         },
         "a panel that is still open"},
        {"a control of a destroyed panel",
         [] {
             void *panel = panelFuncs.panelCreate("p", nullptr);
             ControlDesc d;
             memset(&d, 0, sizeof d);
             d.type = DESC_BUTTON;
             void *button = panelFuncs.controlAdd(panel, "ButtonControl", &d, "Reset");
             panelFuncs.panelDestroy(panel);
             controlSetInt(button, CTL_X, 1);
         },
         "a control of a destroyed panel"},
        {"a description of the wrong type",
         [] {
             ControlDesc d;
             memset(&d, 0, sizeof d);
             d.type = DESC_BUTTON;
             panelFuncs.controlAdd(panelFuncs.panelCreate("p", nullptr), "EditControl", &d, "High: ");
         },
         "a description of type 2 for a EditControl"},
        {"a value of the wrong type",
         [] {
             ControlDesc d;
             memset(&d, 0, sizeof d);
             d.edit.type = DESC_EDIT;
             void *field = panelFuncs.controlAdd(panelFuncs.panelCreate("p", nullptr), "EditControl", &d, "Pos: ");
             controlSetInt(field, CTL_VALUE, 3);  // an edit field takes a text
         },
         "a value of type 2 for tag 4"},
        {"a menu whose further callbacks are not null",
         [] {
             ControlDesc d;
             memset(&d, 0, sizeof d);
             d.popup.type = DESC_POPUP;
             d.popup.count = [](void *) { return 1; };
             d.popup.name = [](void *, int) { return "item"; };
             d.popup.submenu = [](void *, int) -> void * { return nullptr; };
             contextMenuFuncs.menuCreate(&d, nullptr);
         },
         "face, item type or submenu callback is not null"},
        {"a menu deployed after it was destroyed",
         [] {
             ControlDesc d = menuDesc();
             void *menu = contextMenuFuncs.menuCreate(&d, nullptr);
             void *panel = panelFuncs.panelCreate("p", nullptr);
             contextMenuFuncs.menuDestroy(menu);
             contextMenuFuncs.menuDeploy(menu, panel, 0);
         },
         "a menu that was destroyed"},
        {"a menu deployed without its panel",
         [] {
             ControlDesc d = menuDesc();
             contextMenuFuncs.menuDeploy(contextMenuFuncs.menuCreate(&d, nullptr), nullptr, 0);
         },
         "a menu deployed without the panel it belongs to"},
        {"a read of a removed image",
         [] {
             standin::Image &image = standin::addImage("gone", 2, 2);
             standin::removeImage(image);
             float rgb[3];
             standin::imageListFuncs.imagePixelRGB(&image, 0, 0, rgb);
         },
         "imagePixelRGB on the image \"gone\", which was removed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        standin::resetHost();
        EXPECT_DEATH(c.fault(), std::string("stand-in host: .*") + c.message);
    }
}

namespace {

// A module whose interface activation opens a panel but leaves the host's record as it found it.
int keepHandler(int, GlobalLookup, void *local, void *) {
    static InstanceFuncs *funcs;
    funcs = static_cast<HandlerRecord *>(local)->inst;
    funcs->create = [](void *, void *, const char **) -> void * { return calloc(1, 16); };
    funcs->destroy = [](void *instance) { free(instance); };
    return AFUNC_OK;
}
int unfilledInterface(int, GlobalLookup, void *, void *) { return AFUNC_OK; }
const ServerEntry unfilledServers[] = {{"MasterHandler", "unfilled", keepHandler, nullptr},
                                       {"MasterInterface", "unfilled", unfilledInterface, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

TEST(HostContract, ModulesTheHostWouldRefuseAreRefused) {
    standin::resetHost();
    std::string error;
    standin::LoadedModule module;
    const ModuleDescriptor windows = {MODULE_SYNC, MODULE_VERSION, 0x300, nullptr, nullptr, unfilledServers};
    EXPECT_FALSE(standin::useDescriptor(&windows, module, error));
    EXPECT_EQ(error, "built for another platform: machine word 0x00000300, expected 0x00000500");

    const ModuleDescriptor unfilled = {MODULE_SYNC, MODULE_VERSION, MODULE_MACHINE, nullptr, nullptr, unfilledServers};
    ASSERT_TRUE(standin::useDescriptor(&unfilled, module, error)) << error;
    standin::Session session;
    EXPECT_FALSE(standin::openSession(module, session, error));
    EXPECT_NE(error.find("left its interface record unfilled"), std::string::npos) << error;
}
