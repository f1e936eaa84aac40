// The module's descriptor, servers, handler instances and interface activation, as the host
// finds and calls them.
#include <string.h>

#include "tests/fixture.h"

using standin::host;

TEST(Descriptor, NamesTheFormatThisPlatformAndTheTwoServers) {
    EXPECT_EQ(_mod_descrip.sync, 0x04121994u);
    EXPECT_EQ(_mod_descrip.version, 3u);
    EXPECT_EQ(_mod_descrip.machine, 0x500u);  // Linux; both Windows DLLs carry 0x300
    EXPECT_EQ(_mod_descrip.startup(), reinterpret_cast<void *>(4));
    EXPECT_EQ(_mod_descrip.startup(), reinterpret_cast<void *>(4));
    _mod_descrip.shutdown(nullptr);
    _mod_descrip.shutdown(const_cast<ModuleDescriptor *>(&_mod_descrip));

    const ServerEntry *s = _mod_descrip.servers;
    EXPECT_STREQ(s[0].className, "MasterHandler");
    EXPECT_STREQ(s[1].className, "MasterInterface");
    for (int i = 0; i < 2; i++) {
        EXPECT_STREQ(s[i].name, "zarv3_tallomira3");
        EXPECT_EQ(s[i].tagInfo, nullptr);
        EXPECT_EQ(s[i].activate(3, standin::globalLookup, nullptr, nullptr), AFUNC_BADVERSION);
    }
    const ServerEntry end = s[2];
    EXPECT_TRUE(!end.className && !end.name && !end.activate && !end.tagInfo);
}

TEST_F(ModuleTest, WrongVersionsLeaveTheHostsRecordsUntouched) {
    for (int version : {0, 3, 5, -4, 1 << 30}) {
        SCOPED_TRACE(version);
        unsigned char handler[sizeof(HandlerRecord)], instFuncs[sizeof(InstanceFuncs)], iface[sizeof(InterfaceRecord)];
        memset(handler, 0xA5, sizeof handler);
        memset(instFuncs, 0x5A, sizeof instFuncs);
        memset(iface, 0x3C, sizeof iface);
        InstanceFuncs *inst = reinterpret_cast<InstanceFuncs *>(instFuncs);
        memcpy(handler, &inst, sizeof inst);  // the first field points to the instance functions
        unsigned char handlerBefore[sizeof handler], instBefore[sizeof instFuncs], ifaceBefore[sizeof iface];
        memcpy(handlerBefore, handler, sizeof handler);
        memcpy(instBefore, instFuncs, sizeof instFuncs);
        memcpy(ifaceBefore, iface, sizeof iface);
        EXPECT_EQ(handlerActivate(version, standin::globalLookup, handler, nullptr), 1);
        EXPECT_EQ(interfaceActivate(version, standin::globalLookup, iface, nullptr), 1);
        EXPECT_EQ(memcmp(handler, handlerBefore, sizeof handler), 0);
        EXPECT_EQ(memcmp(instFuncs, instBefore, sizeof instFuncs), 0);
        EXPECT_EQ(memcmp(iface, ifaceBefore, sizeof iface), 0);
        EXPECT_TRUE(host().lookups.empty());
    }
}

// The host calls what the handler activation hands it: the instance functions work, no load or
// save is offered (the host calls neither when null), and the host's own fields stay.
TEST_F(ModuleTest, HandlerActivationHandsTheHostWorkingInstanceFunctions) {
    InstanceFuncs inst;
    memset(&inst, 0x77, sizeof inst);
    const InstanceFuncs before = inst;
    int item = 0;
    HandlerRecord handler = {&inst, &item, 99, nullptr, nullptr};
    ASSERT_EQ(handlerActivate(4, nullptr, &handler, nullptr), 0);
    EXPECT_EQ(handler.item, &item);
    EXPECT_EQ(handler.type, 0);
    EXPECT_EQ(inst.load, nullptr);
    EXPECT_EQ(inst.save, nullptr);
    EXPECT_EQ(memcmp(&inst.priv, &before.priv, sizeof inst.priv), 0);
    EXPECT_TRUE(host().lookups.empty());

    void *a = inst.create(inst.priv, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    const char *first = inst.describe(a);
    EXPECT_STREQ(first, "zarv3_tallomira3");
    EXPECT_EQ(inst.describe(a), first);  // the same buffer, owned by the instance
    void *b = inst.create(inst.priv, nullptr, nullptr);
    EXPECT_STREQ(static_cast<HistInstance *>(b)->description, "");  // empty until described
    EXPECT_EQ(inst.copy(b, a), nullptr);
    EXPECT_STREQ(static_cast<HistInstance *>(b)->description, "");
    EXPECT_EQ(static_cast<HistInstance *>(b)->panel, nullptr);
    EXPECT_EQ(handler.event(a, nullptr), 0.0);
    EXPECT_EQ(handler.event(nullptr, &first), 0.0);
    EXPECT_EQ(handler.flags(a), 0u);
    EXPECT_EQ(handler.flags(nullptr), 0u);
    inst.destroy(a);  // never opened: no image list yet, so nothing to unregister
    inst.destroy(b);
    EXPECT_TRUE(host().changeEvents.empty());
    EXPECT_TRUE(host().panels.empty());
}

TEST_F(ModuleTest, CreatingAnInstanceSwitchesTheOptionsOffForEveryPanel) {
    uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
    openPanel();
    standin::chooseItem(ui.chooser, 1);
    standin::pickMenuItem(ui.options, 1);  // Autoupdate on: registers, QuickHisto on
    standin::pickMenuItem(ui.options, 2);  // ReCalc Zoom on
    ASSERT_EQ(host().changeCallbacks.size(), 1u);
    const size_t events = host().changeEvents.size();
    void *other = instanceCreate(nullptr, nullptr, nullptr);
    EXPECT_FALSE(viewer.autoUpdate);
    EXPECT_FALSE(viewer.recalcZoom);
    EXPECT_FALSE(viewer.quickHisto);
    EXPECT_EQ(host().changeCallbacks.size(), 1u);  // the registration stays
    EXPECT_EQ(host().changeEvents.size(), events);
    instanceDestroy(other);  // and destroying any instance removes it for the whole module
    EXPECT_TRUE(host().changeCallbacks.empty());
}

// The host leaves whatever was in its interface record: the activation fills it, the options
// callback set and the host's other panel and the command null; the host then calls options,
// which must not build a second panel.
TEST_F(ModuleTest, TheInterfaceRecordIsFilledAndItsOptionsBuildNothing) {
    void *inst = instanceCreate(nullptr, nullptr, nullptr);
    InterfaceRecord record;
    memset(&record, 0xEE, sizeof record);
    record.instance = inst;
    ASSERT_EQ(interfaceActivate(4, standin::globalLookup, &record, nullptr), 0);
    EXPECT_EQ(record.instance, inst);
    EXPECT_EQ(record.panel, nullptr);
    EXPECT_EQ(record.command, nullptr);
    ASSERT_NE(record.options, nullptr);
    EXPECT_EQ(record.options(inst), nullptr);
    EXPECT_EQ(record.options(inst), nullptr);
    EXPECT_EQ(host().panels.size(), 1u);
    EXPECT_TRUE(host().panels[0]->open);
    instanceDestroy(inst);
}

TEST_F(ModuleTest, InterfaceLooksUpItsServicesInOrderAndOpensThePanelForTheMouse) {
    host().recordCalls = true;
    openPanel();
    EXPECT_EQ(host().lookups, (std::vector<std::string>{"LWPanelServices", "Info Messages 2", "Image Utility",
                                                        "LW Image List 4", "File Request 2", "ContextMenuServices",
                                                        "LWPanelServices"}));
    EXPECT_EQ(viewer.panelFuncs->globalFun, standin::globalLookup);
    EXPECT_TRUE(ui.panel->open);
    // Mouse trap and mouse track (without them the host calls no mouse callback, or none for a
    // move without a button), Enter and Esc, no Continue button, resizable.
    EXPECT_EQ(ui.panel->openFlags, 0x1D8);
    EXPECT_EQ(static_cast<HistInstance *>(instance)->panel, ui.panel);
    // The mouse callback is installed after the panel is open.
    std::vector<std::pair<std::string, int>> tail;
    for (const standin::CallRecord &c : host().calls)
        if (c.what == "panelOpen" || (c.what == "panelSet" && c.tag != PAN_H)) tail.push_back({c.what, c.tag});
    EXPECT_EQ(tail, (std::vector<std::pair<std::string, int>>{{"panelOpen", 0x1D8}, {"panelSet", 16}, {"panelSet", 15}}));
    // The probe follows a pointer moved without a button.
    uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
    standin::chooseItem(ui.chooser, 1);
    standin::mouseMove(ui.panel, 10, 60);
    EXPECT_EQ(ui.pos->text, "0.000000");
}

// A later host serves its services under newer names only, or under both: the module asks for
// the original name first and for the newer ones, in order, only when it is not served.
TEST_F(ModuleTest, ServicesAreFoundUnderTheNewerNamesOfLaterHosts) {
    using Names = standin::Host::Names;
    const std::vector<std::string> original = {"LWPanelServices", "Info Messages 2", "Image Utility",
                                               "LW Image List 4", "File Request 2", "ContextMenuServices",
                                               "LWPanelServices"};
    const std::vector<std::string> newerFirst = {
        "LWPanelServices",     "LWPanelServices 2",     "Info Messages 2", "Info Messages 3", "Image Utility",
        "Image Utility 5",     "LW Image List 4",       "LW Image List 8", "File Request 2",  "File Request 3",
        "ContextMenuServices", "ContextMenuServices 2", "LWPanelServices", "LWPanelServices 2"};
    const std::vector<std::string> newerLast = {
        "LWPanelServices", "LWPanelServices 2", "LWPanelServices 3", "Info Messages 2", "Info Messages 3",
        "Info Messages 4", "Image Utility",     "Image Utility 5",   "Image Utility 6", "LW Image List 4",
        "LW Image List 8", "LW Image List 9",   "File Request 2",    "File Request 3",  "ContextMenuServices",
        "ContextMenuServices 2", "LWPanelServices", "LWPanelServices 2", "LWPanelServices 3"};
    const struct {
        Names served;
        std::vector<std::string> asked;
    } cases[] = {{Names::original, original}, {Names::all, original}, {Names::newerFirst, newerFirst},
                 {Names::newerLast, newerLast}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.served));
        if (instance) instanceDestroy(instance);
        instance = nullptr;
        standin::resetHost();
        viewer = ViewerState{};
        host().servedNames = c.served;
        uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
        openPanel();
        EXPECT_EQ(host().lookups, c.asked);
        standin::chooseItem(ui.chooser, 1);  // the image list and the panel services work
        EXPECT_EQ(ui.high->text, "0.500000");
        standin::pickMenuItem(ui.options, 0);  // the context menu and the messages too
        EXPECT_EQ(host().infoMessages.size(), 1u);
    }
}

TEST_F(ModuleTest, EachMissingServiceAnswersTwoAndBuildsNothing) {
    const struct {
        const char *service;
        size_t lookups;  // the six, and the newer names of the missing one
    } cases[] = {{"LWPanelServices", 8}, {"Info Messages 2", 8}, {"Image Utility", 8},
                 {"LW Image List 4", 8}, {"File Request 2", 7},  {"ContextMenuServices", 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.service);
        standin::resetHost();
        viewer = ViewerState{};
        host().missingServices.insert(c.service);
        void *inst = instanceCreate(nullptr, nullptr, nullptr);
        EXPECT_EQ(activateInterface(inst), 2);
        EXPECT_EQ(host().lookups.size(), c.lookups);  // all six are still looked up
        EXPECT_TRUE(host().panels.empty());
        EXPECT_TRUE(host().menus.empty());
        EXPECT_EQ(static_cast<HistInstance *>(inst)->panel, nullptr);
        instanceDestroy(inst);
    }
}

TEST_F(ModuleTest, SecondPanelServicesLookupFailing) {
    host().panelServicesAnswers = 1;
    void *inst = instanceCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(activateInterface(inst), 2);
    EXPECT_EQ(viewer.panelFuncs, nullptr);
    EXPECT_TRUE(host().panels.empty());
    instanceDestroy(inst);  // no panel services: nothing to destroy, and nothing crashes
}

TEST_F(ModuleTest, TwoActivationsForOneInstanceLeaveTwoPanelsOnOneHistogram) {
    uniformImage("u", 4, 4, 0.5f, 0.5f, 0.5f);
    openPanel();
    standin::Panel *first = ui.panel;
    standin::chooseItem(ui.chooser, 1);
    ASSERT_EQ(activateInterface(instance), 0);
    standin::Panel *second = standin::lastPanel();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->open);
    EXPECT_TRUE(second->open);
    EXPECT_EQ(static_cast<HistInstance *>(instance)->panel, second);
    EXPECT_EQ(viewer.histView, second->controls[1]);
    // The first panel's chooser still works; its read-outs go to the panel built last.
    standin::chooseItem(first->controls[0], 1);
    EXPECT_EQ(second->controls[10]->text, "0.500000");
    instanceDestroy(instance);  // destroys the second panel only
    instance = nullptr;
    EXPECT_FALSE(second->alive);
    EXPECT_TRUE(first->alive);
}

// The host destroys no open panel, and a menu belongs to its panel: destroying an instance
// unregisters, closes its panel, destroys it, and frees the panel's menu.
TEST_F(ModuleTest, DestroyUnregistersClosesAndDestroysThePanelAndFreesItsMenu) {
    openPanel();
    host().recordCalls = true;
    host().calls.clear();
    host().changeEvents.clear();
    standin::Panel *panel = ui.panel;
    ASSERT_EQ(host().menus.size(), 1u);
    instanceDestroy(instance);
    instance = nullptr;
    ASSERT_EQ(host().changeEvents.size(), 1u);
    EXPECT_EQ(host().changeEvents[0].second, 1);
    std::vector<std::string> calls;
    for (const standin::CallRecord &c : host().calls) calls.push_back(c.what);
    EXPECT_EQ(calls, (std::vector<std::string>{"panelClose", "panelDestroy"}));
    EXPECT_FALSE(panel->alive);
    EXPECT_FALSE(host().menus[0]->alive);
    EXPECT_EQ(viewer.histView, nullptr);  // the handles of the destroyed panel are forgotten
    EXPECT_EQ(viewer.optionsMenu, nullptr);
}

// The stand-in host stops the process on any call into a destroyed control and on deploying a
// destroyed menu, so this test fails by crashing.
TEST_F(ModuleTest, AnEarlierPanelKeepsWorkingAfterTheLastOneIsDestroyed) {
    uniformImage("u", 40, 40, 0.5f, 0.25f, 1.0f);
    uniformImage("v", 8, 8, 0.1f, 0.2f, 0.3f);
    openPanel();
    standin::PanelControls a = ui;
    void *instanceA = instance;
    void *instanceB = instanceCreate(nullptr, nullptr, nullptr);
    ASSERT_EQ(activateInterface(instanceB), 0);
    standin::Panel *panelB = standin::lastPanel();
    instanceDestroy(instanceB);
    ASSERT_FALSE(panelB->alive);
    ASSERT_FALSE(host().menus.back()->alive);

    standin::chooseItem(a.chooser, 1);
    EXPECT_EQ(viewer.binsR[128], 1600.0f);
    standin::pickMenuItem(a.options, 1);  // the menu went with the panel: nothing is deployed
    EXPECT_EQ(host().menus.back()->deployments, 0);
    EXPECT_FALSE(viewer.autoUpdate);
    host().menuAnswers.clear();
    standin::fireImageChange();
    standin::paint(a.view);
    for (standin::Control *button : {a.hZoom, a.vZoom, a.offset}) standin::dragTo(button, 3);
    standin::dragTo(a.hZoom, 5);
    standin::mousePress(a.panel, 50, 10);
    standin::mouseMove(a.panel, 90, 10);
    standin::mouseRelease(a.panel, 90, 10);
    standin::press(a.selection);
    standin::press(a.reset);
    standin::chooseItem(a.channel, 2);
    standin::chooseItem(a.range, 1);
    standin::chooseItem(a.chooser, 2);
    EXPECT_EQ(viewer.binsB[76], 64.0f);
    EXPECT_EQ(a.view->draws, 0);  // redraws went to the handle that is gone, so nowhere
    instanceDestroy(instanceA);
    instance = nullptr;
}
