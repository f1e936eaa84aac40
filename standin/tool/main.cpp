// tallomira-host: runs the plug-in module the way the layout host does, on real image files,
// and shows what an artist would see: the view, the whole panel and the read-outs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/images/image_files.h"
#include "standin/module_loader.h"
#include "standin/offscreen_gl.h"
#include "standin/script.h"
#include "standin/tool/options.h"
#include "standin/tool/outputs.h"
#include "standin/tool/panel_picture.h"
#include "standin/tool/report.h"

using namespace standin;

namespace {

// One line on the standard error, with any control byte of a name or an action shown escaped.
int fail(int status, const std::string &message) {
    fprintf(stderr, "tallomira-host: %s\n", printable(message).c_str());
    return status;
}

constexpr size_t MAX_SCRIPT_BYTES = size_t{1} << 20;

// The script's text, from a regular file or the standard input ("-"), at most MAX_SCRIPT_BYTES;
// answers the exit status of a failure, or 0.
int readScript(const std::string &name, std::string &text, std::string &error) {
    const bool standardInput = name == "-";
    const int fd = standardInput ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = "cannot read the script " + name + ": " + strerror(errno), EXIT_FAILED;
    struct stat st;
    if (!standardInput && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return error = "the script " + name + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file") +
                       " (a script is a file, or - for the standard input)",
               EXIT_USAGE;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = "cannot read the script " + name + ": " + strerror(errno);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > MAX_SCRIPT_BYTES) {
            error = "the script " + name + " is longer than " + std::to_string(MAX_SCRIPT_BYTES >> 20) + " MiB";
            break;
        }
    }
    if (!standardInput) close(fd);
    return error.empty() ? 0 : text.size() > MAX_SCRIPT_BYTES ? EXIT_USAGE : EXIT_FAILED;
}

// The actions of --script and --do, in order; answers the exit status of a failure, or 0.
int readActions(const Options &o, std::vector<Action> &actions, std::string &error) {
    if (!o.scriptFile.empty()) {
        std::string text;
        if (int status = readScript(o.scriptFile, text, error)) return status;
        if (!parseScript(text, actions, error)) return error = o.scriptFile + ": " + error, EXIT_USAGE;
    }
    for (size_t i = 0; i < o.actions.size(); i++) {
        Action action;
        if (!parseAction(o.actions[i], static_cast<int>(i) + 1, action, error)) return error = "--do " + error, EXIT_USAGE;
        actions.push_back(action);
    }
    if (actions.empty()) {
        Action action;
        parseAction("choose 1", 1, action, error);
        actions.push_back(action);
    }
    if (stepsOf(actions) > MAX_SCRIPT_STEPS)
        return error = "the actions ask for " + std::to_string(stepsOf(actions)) + " steps, more than the limit of " +
                       std::to_string(MAX_SCRIPT_STEPS),
               EXIT_USAGE;
    return 0;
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
    if (int status = readActions(options, actions, error)) return fail(status, error);
    if (!prepareOutput(options.outDir, error)) return fail(EXIT_FAILED, error);
    cleanUpOnSignals();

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
                    action.number, host().images.size(), host().images.size() == 1 ? "" : "s");  // a warning
    }
    paint(ui.view);  // the picture shows the state after the last action
    if (!host().imageErrors.empty()) return stop(host().imageErrors.front());

    std::string noGL;
    const bool canRender = !offscreenFailure(noGL);
    Report report = makeReport(ui, options.json);
    std::vector<Output> outputs;
    if (canRender && ui.view->rendered) {
        outputs.push_back({"view.png", ui.view->desc.d.area.width, ui.view->desc.d.area.height, ui.view->pixels});
        report.viewPng = options.outDir + "/view.png";
    } else {
        report.notRendered = canRender ? "the view was not drawn" : noGL;
    }
    const Picture picture = panelPicture(*ui.panel);
    outputs.push_back({"panel.png", picture.width, picture.height, picture.rgba});
    report.panelPng = options.outDir + "/panel.png";
    closeSession(session);
    unloadModule(module);
    if (!writePictures(options.outDir, outputs, error)) return fail(EXIT_FAILED, error);
    if (!canRender) fprintf(stderr, "tallomira-host: nothing was rendered: %s\n", noGL.c_str());
    printReport(report, options.json);
    return EXIT_OK;
}
