// scenario.cpp: the fixed cross-platform scenario.
#include "standin/scenario.h"

#include <math.h>

#include <vector>

#include "standin/host.h"
#include "standin/module_loader.h"
#include "standin/script.h"

namespace standin {

// Every line is parsed by parseScript before the module is loaded, so a malformed line here makes
// runScenario answer false with nothing loaded; each drag line stays within MAX_DRAG_STEPS.
const char scenarioScript[] =
    "choose 1\n"
    "mouse move 10 60\n"
    "mouse move 138 60\n"
    "mouse move 266 60\n"
    "choose 2\n"
    "channel R\n"
    "mouse move 200 60\n"
    "option QuickHisto\n"
    "option Autoupdate\n"
    "change\n"
    "paint\n"
    "hzoom +3\n"
    "vzoom -2\n"
    "offset +4\n"
    "mouse move 90 60\n"
    "mouse press 60 60\n"
    "mouse move 140 60\n"
    "mouse release 140 60\n"
    "selection\n"
    "reset\n"
    "option ReCalcZoom\n"
    "offset -5\n"
    "hzoom +2\n"
    "mouse press 40 60\n"
    "mouse move 120 60\n"
    "mouse release 120 60\n"
    "selection\n"
    "option Info\n"
    "choose 3\n"
    "channel G\n"
    "mouse move 30 60\n"
    "range LDR\n"
    "channel BW\n"
    "mouse move 150 60\n"
    "choose 4\n"
    "option Autoupdate\n"
    "choose 0\n";

void addScenarioImages() {
    // A ramp over 0..1 in red, 1..0 in green and a constant blue.
    addGeneratedImage("ramp", 64, 32, [](int x, int y, float *rgb) {
        // Across x = 0..63 red climbs from 0 to 1 while green falls from 1 to 0; blue rises from
        // 0.25 at y = 0 to about 0.371 at y = 31.
        rgb[0] = static_cast<float>(x) / 63.0f;
        rgb[1] = 1.0f - static_cast<float>(x) / 63.0f;
        rgb[2] = 0.25f + static_cast<float>(y) / 256.0f;
    });
    // A sky with a sun: smooth values with a peak of 3.5, so it is normalised.
    addGeneratedImage("hdr-sky", 300, 140, [](int x, int y, float *rgb) {
        // At the centre (220, 30) the sun term is 3.5, so red there is 0.2 + 0.3·30/140 + 3.5 ≈
        // 3.76; twenty pixels away (dx² + dy² = 400) it drops to 3.5/11 ≈ 0.32.
        const float dx = static_cast<float>(x - 220), dy = static_cast<float>(y - 30);
        const float sun = 3.5f / (1.0f + (dx * dx + dy * dy) / 40.0f);
        rgb[0] = 0.2f + 0.3f * static_cast<float>(y) / 140.0f + sun;
        rgb[1] = 0.3f + 0.3f * static_cast<float>(y) / 140.0f + sun * 0.9f;
        rgb[2] = 0.6f + 0.2f * static_cast<float>(y) / 140.0f + sun * 0.7f;
    });
    // Negatives, over-range values and a dark region.
    addGeneratedImage("mixed", 130, 257, [](int x, int y, float *rgb) {
        // The remainder runs 0..100, so t runs from -0.4 to 1.6; for example x = 1, y = 1 gives
        // 20/50 - 0.4 = 0. Blue as 1.5 - t then spans -0.1..1.9.
        const float t = static_cast<float>((x * 7 + y * 13) % 101) / 50.0f - 0.4f;
        rgb[0] = t;
        // Columns left of 40 hold a near-black green, and rows above 30 hold a negative blue.
        rgb[1] = x < 40 ? 0.01f : t * 0.5f;
        rgb[2] = y < 30 ? -0.2f : 1.5f - t;
    });
    // An image that reports no pixels.
    addImage("empty", 0, 0);
}

namespace {

// One header line, then one line for each control in the panel's own order, with labels passed
// through printable so their control bytes appear escaped.
void appendLayout(std::string &report, const Panel &panel) {
    report += "panel \"" + panel.title + "\" height " + std::to_string(panel.height) + " open flags " +
              std::to_string(panel.openFlags) + "\n";
    for (const Control *c : panel.controls)
        report += "  " + c->type + " \"" + printable(c->label) + "\" at " + std::to_string(c->x) + "," +
                  std::to_string(c->y) + " size " + std::to_string(c->w) + "x" + std::to_string(c->h) + "\n";
}

}  // namespace

// The host is reset and its images added before the module loads, so the module sees them when the
// session opens; each later failure undoes only what had already succeeded, in reverse order.
bool runScenario(const std::string &modulePath, std::string &report, std::string &error) {
    resetHost();
    addScenarioImages();
    std::vector<Action> actions;
    if (!parseScript(scenarioScript, actions, error)) return false;

    LoadedModule module;
    if (!loadModule(modulePath, module, error)) return false;
    Session session;
    if (!openSession(module, session, error)) {
        unloadModule(module);
        return false;
    }
    PanelControls controls;
    if (!findPanelControls(lastPanel(), controls, error)) {
        closeSession(session);
        unloadModule(module);
        return false;
    }
    // A module whose instance gives no describe function is reported as "?".
    report = "module " + std::string(session.inst.describe ? session.inst.describe(session.instance) : "?") + "\n";
    report += "services asked for:";
    for (const std::string &name : host().lookups) report += " \"" + name + "\"";
    report += "\n";
    appendLayout(report, *controls.panel);
    report += "start | " + describeState(controls) + "\n";
    for (const Action &action : actions) {
        // The count is cleared before each action, so every report line shows only the pixel reads
        // that this one action caused.
        resetPixelCalls();
        // The newest menu's deployment count is taken before the action and compared afterwards; a
        // change means this action opened it. Only the last menu in the list is checked.
        const size_t deploys = host().menus.empty() ? 0 : static_cast<size_t>(host().menus.back()->deployments);
        runAction(action, controls);
        report += action.text + " | " + describeState(controls) + "\n";
        if (!host().menus.empty() && static_cast<size_t>(host().menus.back()->deployments) != deploys) {
            report += "  menu opened on item " + std::to_string(host().menus.back()->lastInitialItem) + ":";
            for (const std::string &name : host().menus.back()->shownNames) report += " \"" + printable(name) + "\"";
            report += "\n";
        }
    }
    for (const auto &message : host().infoMessages)
        report += "message \"" + printable(message.first) + "\" \"" + message.second + "\"\n";
    report += "image change calls " + std::to_string(host().changeEvents.size()) + "\n";
    // The session is closed before the alive flags are counted, so the final line shows what the
    // module left alive after its own teardown; the module is unloaded only after that.
    closeSession(session);
    size_t menus = 0;
    for (const auto &menu : host().menus) menus += menu->alive;
    report += "after destroy: panel alive " + std::to_string(controls.panel->alive) + ", menus alive " +
              std::to_string(menus) + ", change callbacks " + std::to_string(host().changeCallbacks.size()) + "\n";
    unloadModule(module);
    return true;
}

}  // namespace standin
