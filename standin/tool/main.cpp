// tallomira-host: runs the plug-in module the way the layout host does, on real image files,
// and shows what an artist would see: the view, the whole panel and the read-outs.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/images/image_files.h"
#include "standin/module_loader.h"
#include "standin/offscreen_gl.h"
#include "standin/script.h"
#include "standin/tool/options.h"
#include "standin/tool/panel_picture.h"
#include "standin/tool/report.h"

using namespace standin;

namespace {

int fail(int status, const std::string &message) {
    fprintf(stderr, "tallomira-host: %s\n", message.c_str());
    return status;
}

bool readActions(const Options &o, std::vector<Action> &actions, std::string &error) {
    if (!o.scriptFile.empty()) {
        std::ifstream in(o.scriptFile);
        if (!in) return error = "cannot read the script " + o.scriptFile, false;
        std::stringstream text;
        text << in.rdbuf();
        if (!parseScript(text.str(), actions, error)) return error = o.scriptFile + ": " + error, false;
    }
    for (size_t i = 0; i < o.actions.size(); i++) {
        Action action;
        if (!parseAction(o.actions[i], static_cast<int>(i) + 1, action, error)) return error = "--do " + error, false;
        actions.push_back(action);
    }
    if (actions.empty()) {
        Action action;
        parseAction("choose 1", 1, action, error);
        actions.push_back(action);
    }
    return true;
}

// Creates the output folder (and its parents) when missing; answers false when it is not a
// folder this program can write into.
bool prepareOutput(const std::string &dir, std::string &error) {
    std::string path;
    for (size_t at = 0; at != std::string::npos;) {
        const size_t next = dir.find('/', at + 1);
        path = dir.substr(0, next);
        if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return error = "cannot create the output folder " + dir + ": " + strerror(errno), false;
        at = next;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error = "the output " + dir + " is not a folder", false;
    if (access(dir.c_str(), W_OK | X_OK) != 0) return error = "cannot write into the output folder " + dir, false;
    return true;
}

// Writes through a temporary file, so that a failure leaves no partial output behind.
bool writePicture(const std::string &path, int width, int height, const unsigned char *rgba) {
    const std::string partial = path + ".partial";
    if (!writePng(partial, width, height, rgba) || rename(partial.c_str(), path.c_str()) != 0) {
        remove(partial.c_str());
        return false;
    }
    return true;
}

// The images of the files, in the order given; each decoded when the plug-in first asks.
bool offerImages(const Options &options, std::string &error) {
    ReadLimits limits;
    limits.maxPixels = options.maxPixels;
    std::vector<ImageEntry> entries;
    for (const std::string &path : options.images)
        if (!listImageFile(path, limits, entries, error)) return false;
    for (ImageEntry &entry : entries) {
        auto decode = std::move(entry.decode);
        const std::string path = entry.path;
        const int width = entry.width, height = entry.height;
        addLoadedImage(entry.name, [decode, path, width, height](Image &image, std::string &message) {
            std::string why;
            DecodedImage pixels;
            if (!decode(pixels, why)) return message = path + ": " + why, false;
            image.pixels = std::move(pixels.rgb);
            image.pixels8 = std::move(pixels.rgb8);
            image.pixels16 = std::move(pixels.rgb16);
            image.width = width;
            image.height = height;
            return true;
        });
    }
    if (entries.empty()) {
        RgbImage chart = testChart();
        addImage(chart.name, chart.width, chart.height, std::move(chart.pixels));
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) return fail(EXIT_USAGE, error);
    if (options.help) return fputs(USAGE, stdout), EXIT_OK;
    std::vector<Action> actions;
    if (!readActions(options, actions, error)) return fail(EXIT_USAGE, error);
    if (!prepareOutput(options.outDir, error)) return fail(EXIT_FAILED, error);

    resetHost();
    if (!offerImages(options, error)) return fail(EXIT_FAILED, error);
    useOffscreenGLLater();

    const std::string modulePath = options.module.empty() ? besideThisProgram("tallomira.so") : options.module;
    LoadedModule module;
    if (!loadModule(modulePath, module, error)) return fail(EXIT_FAILED, error);
    Session session;
    PanelControls ui;
    if (!openSession(module, session, error) || !findPanelControls(lastPanel(), ui, error)) {
        closeSession(session);
        unloadModule(module);
        return fail(EXIT_FAILED, modulePath + ": " + error);
    }
    auto stop = [&](const std::string &message) {
        closeSession(session);
        unloadModule(module);
        return fail(EXIT_FAILED, message);
    };
    resetPixelCalls();
    for (const Action &action : actions) {
        runAction(action, ui);
        if (!host().imageErrors.empty()) return stop(host().imageErrors.front());
        if (action.verb == "choose" && action.number > static_cast<int>(host().images.size()))
            fprintf(stderr, "tallomira-host: choose %d: the image list holds %zu image%s, so the chooser shows none\n",
                    action.number, host().images.size(), host().images.size() == 1 ? "" : "s");
    }
    paint(ui.view);  // the picture shows the state after the last action
    if (!host().imageErrors.empty()) return stop(host().imageErrors.front());

    std::string noGL;
    const bool canRender = !offscreenFailure(noGL);
    Report report = makeReport(ui, options.json);
    const std::string viewPath = options.outDir + "/view.png", panelPath = options.outDir + "/panel.png";
    bool written = true;
    if (canRender && ui.view->rendered) {
        written = writePicture(viewPath, ui.view->desc.d.area.width, ui.view->desc.d.area.height, ui.view->pixels.data());
        report.viewPng = viewPath;
    } else {
        report.notRendered = canRender ? "the view was not drawn" : noGL;
    }
    const Picture picture = panelPicture(*ui.panel);
    written = written && writePicture(panelPath, picture.width, picture.height, picture.rgba.data());
    report.panelPng = panelPath;
    closeSession(session);
    unloadModule(module);
    if (!written) {
        remove(viewPath.c_str());
        return fail(EXIT_FAILED, "cannot write the pictures into " + options.outDir);
    }
    if (!canRender) fprintf(stderr, "tallomira-host: nothing was rendered: %s\n", noGL.c_str());
    printReport(report, options.json);
    return EXIT_OK;
}
