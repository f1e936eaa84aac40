// tallomira-host: runs the plug-in module the way the layout host does, on real image files,
// and shows what an artist would see: the view, the whole panel and the read-outs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/module_loader.h"
#include "standin/offscreen_gl.h"
#include "standin/script.h"
#include "standin/reader/offered_files.h"
#include "standin/program_path.h"
#include "standin/tool/test_chart.h"
#include "standin/tool/options.h"
#include "standin/tool/outputs.h"
#include "standin/frontend.h"
#include "standin/window/window.h"
#include "standin/tool/report.h"

using namespace standin;

namespace {

// One line on the standard error, with any control byte of a name or an action shown escaped.
int fail(int status, const std::string &message) {
    // The message goes through printable, so a file name or action with control bytes cannot
    // disturb the terminal.
    fprintf(stderr, "tallomira-host: %s\n", printable(message).c_str());
    return status;
}

constexpr size_t MAX_SCRIPT_BYTES = size_t{1} << 20;

// The script's text, from a regular file or the standard input ("-"), at most MAX_SCRIPT_BYTES;
// answers the exit status of a failure, or 0.
int readScript(const std::string &name, std::string &text, std::string &error) {
    const bool standardInput = name == "-";
    // Standard input is used as it is; a named script is opened with O_CLOEXEC so the descriptor
    // does not leak into any program started later.
    const int fd = standardInput ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // The comma expression stores the message and answers EXIT_FAILED in one statement.
    if (fd < 0) return error = "cannot read the script " + name + ": " + strerror(errno), EXIT_FAILED;
    struct stat st;
    // Only a named script is checked as a regular file, so a pipe on standard input still works.
    if (!standardInput && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return error = "the script " + name + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file") +
                       " (a script is a file, or - for the standard input)",
               EXIT_USAGE;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = "cannot read the script " + name + ": " + strerror(errno);
        // Zero bytes means end of file and ends the loop without an error; only a negative answer
        // stores one.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The size is checked after each append, so the text can pass the limit by up to one 64
        // KiB chunk before the loop stops.
        if (text.size() > MAX_SCRIPT_BYTES) {
            error = "the script " + name + " is longer than " + std::to_string(MAX_SCRIPT_BYTES >> 20) + " MiB";
            break;
        }
    }
    if (!standardInput) close(fd);
    // This relies on error being empty on entry: empty answers 0, an oversized text answers
    // EXIT_USAGE, and a read failure answers EXIT_FAILED.
    return error.empty() ? 0 : text.size() > MAX_SCRIPT_BYTES ? EXIT_USAGE : EXIT_FAILED;
}

// The actions of --script and --do, in order; answers the exit status of a failure, or 0.
int readActions(const Options &o, std::vector<Action> &actions, std::string &error) {
    // Script actions come first, and the --do actions are appended after them.
    if (!o.scriptFile.empty()) {
        std::string text;
        if (int status = readScript(o.scriptFile, text, error)) return status;
        if (!parseScript(text, actions, error)) return error = o.scriptFile + ": " + error, EXIT_USAGE;
    }
    for (size_t i = 0; i < o.actions.size(); i++) {
        Action action;
        // Each --do action is numbered by its position among the --do actions, starting at 1,
        // whatever the script held.
        if (!parseAction(o.actions[i], static_cast<int>(i) + 1, action, error)) return error = "--do " + error, EXIT_USAGE;
        actions.push_back(action);
    }
    // With no actions at all, "choose 1" is run, so the first image is still shown.
    if (actions.empty()) {
        Action action;
        parseAction("choose 1", 1, action, error);
        actions.push_back(action);
    }
    // Drag events count one each, so 101 lines of "hzoom +1000" ask for 101000 steps and exceed
    // the limit.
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
    // Each prefix ending before a '/' is made in turn: "a/b/c" makes "a", "a/b" and "a/b/c", and
    // "/x/y" makes "/x" and "/x/y", because the search starts one past the last slash.
    for (size_t at = 0; at != std::string::npos;) {
        const size_t next = dir.find('/', at + 1);
        path = dir.substr(0, next);
        // EEXIST is ignored even when the path names a file; the stat below catches that case.
        if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return error = "cannot create the output folder " + dir + ": " + strerror(errno), false;
        at = next;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error = "the output " + dir + " is not a folder", false;
    if (access(dir.c_str(), W_OK | X_OK) != 0) return error = "cannot write into the output folder " + dir, false;
    return true;
}

// Frames of input, one a line: "X Y DOWN"; blank lines and those starting with '#' are skipped.
bool readFrames(const std::string &path, std::vector<InputFrame> &frames, std::string &error) {
    std::string text;
    // Reusing readScript brings its 1 MiB cap and its rules for regular files and "-"; its status
    // is reduced to false.
    if (readScript(path, text, error)) return false;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        // Lines that are blank (a lone '\r' included) or that start with '#' after leading blanks
        // are skipped, while still counting toward the line numbers.
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
        InputFrame frame;
        int down = 0;
        char rest = 0;
        // The %c catches any fourth field, so a line must hold exactly three values, for example
        // "12.5 40 1"; DOWN must be 0 or 1.
        if (sscanf(line.c_str(), "%f %f %d %c", &frame.x, &frame.y, &down, &rest) != 3 || (down != 0 && down != 1))
            return error = path + ": line " + std::to_string(number) + ": '" + quoted(line) + "': expected 'X Y DOWN'", false;
        frame.down = down == 1;
        frames.push_back(frame);
    }
    return true;
}

// The images of the files, in the order given; each decoded when the plug-in first asks.
bool offerImages(const Options &options, std::string &error) {
    ReaderLimits limits;
    // The same limits apply to each offered file on its own.
    limits.maxPixels = options.maxPixels;
    limits.seconds = options.readSeconds;
    for (const std::string &path : options.images)
        if (!offerImageFile(path, limits, error)) return false;
    // With no files given, a test chart is added so the chooser still holds one image.
    if (options.images.empty()) {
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
    // Pictures are written for every offscreen run, and for a window run only when --out was
    // given.
    const bool writePictures = !options.window || options.outGiven;
    if (writePictures && !prepareOutput(options.outDir, error)) return fail(EXIT_FAILED, error);
    cleanUpOnSignals();

    // The host is reset before any image is offered, so the images land in a fresh host before the
    // module loads and sees them.
    resetHost();
    if (!offerImages(options, error)) return fail(EXIT_FAILED, error);

    const std::string modulePath = options.module.empty() ? besideThisProgram("tallomira.so") : options.module;
    LoadedModule module;
    if (!loadModule(modulePath, module, error)) return fail(EXIT_FAILED, error);
    Session session;
    PanelControls ui;
    // Both failures take the same path, which closes the session and unloads the module before
    // reporting.
    if (!openSession(module, session, error) || !findPanelControls(lastPanel(), ui, error)) {
        closeSession(session);
        unloadModule(module);
        return fail(EXIT_FAILED, modulePath + ": " + error);
    }
    // stop unwinds the session and the module before printing the message.
    auto stop = [&](const std::string &message) {
        closeSession(session);
        unloadModule(module);
        return fail(EXIT_FAILED, message);
    };
    // The actions, each checked for an image that could not be loaded.
    std::string actionError;
    auto runActions = [&] {
        resetPixelCalls();
        for (const Action &action : actions) {
            runAction(action, ui);
            // The first image error ends the run, skipping the remaining actions; the comma with
            // void() returns from a lambda that answers nothing.
            if (!host().imageErrors.empty()) return actionError = host().imageErrors.front(), void();
            // An index past the image list only earns a warning, and the run goes on.
            if (action.verb == "choose" && action.number > static_cast<int>(host().images.size()))
                fprintf(stderr, "tallomira-host: choose %d: the image list holds %zu image%s, so the chooser shows none\n",
                        action.number, host().images.size(), host().images.size() == 1 ? "" : "s");  // a warning
        }
        paint(ui.view);  // the pictures show the state after the last action
        if (!host().imageErrors.empty()) actionError = host().imageErrors.front();
    };

    std::vector<Output> outputs;
    std::string noGL;
    Report report;
    if (options.window) {
        WindowRun run;
        run.scale = options.scale;
        run.limits.maxPixels = options.maxPixels;
        run.limits.seconds = options.readSeconds;
        run.frameStats = options.frameStats;
        run.actions = [&] {
            runActions();
            if (!actionError.empty()) host().imageErrors.clear();  // said below, once the window is gone
        };
        if (!runWindow(ui, run, error)) return stop(error);
        if (!actionError.empty()) return stop(actionError);
        outputs.push_back({"view.png", run.viewWidth, run.viewHeight, std::move(run.view)});
        outputs.push_back({"panel.png", run.panelWidth, run.panelHeight, std::move(run.panel)});
    } else {
        // The view is drawn, and the panel pictured, offscreen by the front end the window uses;
        // its context is made at the first draw, after the first image was decoded.
        FrontEnd front;
        bool ready = false;
        auto frontEnd = [&]() {
            // The front end is set up at most once: a success is kept in ready, and once noGL
            // holds a reason it is never tried again.
            if (ready || !noGL.empty()) return ready;
            int width = 0, height = 0;
            // The offscreen context is made at the panel's size.
            panelSize(*ui.panel, width, height);
            if (!makeOffscreenCurrent(width, height)) {
                // When offscreenFailure supplies no reason, a general one is stored, so noGL is
                // never left empty after a failure.
                if (!offscreenFailure(noGL)) noGL = "no offscreen OpenGL context of the panel's size";
                return false;
            }
            return ready = setUpFrontEnd(front, ui, 1.0f, noGL);
        };
        // Without a front end the view is marked as not rendered, but the module's draw callback
        // still runs.
        host().drawOpenGL = [&](Control &view, int mode) {
            if (frontEnd()) return drawView(front, view, mode);
            view.rendered = false;
            runDrawCallback(view, mode);
        };
        runActions();
        if (!actionError.empty()) return stop(actionError);
        if (!options.replay.empty()) {
            std::vector<InputFrame> frames;
            if (!readFrames(options.replay, frames, error)) return stop(error);
            if (!frontEnd()) return stop("cannot replay input: " + noGL);
            useFrontEnd(front);
            size_t next = 0;
            // Frames are handed out in file order, and the function answers false after the last.
            front.nextFrame = [&](InputFrame &in) { return next < frames.size() ? (in = frames[next++], true) : false; };
            runFrames(front);
            host().askMenu = nullptr;
            host().showMessage = nullptr;
            for (const std::string &message : host().imageErrors) fprintf(stderr, "tallomira-host: %s\n", printable(message).c_str());
        }
        if (frontEnd()) {
            // The view picture is kept only when the view was actually rendered; the panel picture
            // is kept whenever the front end is ready.
            if (ui.view->rendered) outputs.push_back({"view.png", ui.view->desc.area.width, ui.view->desc.area.height, viewPixels(front)});
            outputs.push_back({"panel.png", windowWidth(front), windowHeight(front), panelPixels(front)});
            tearDownFrontEnd(front);
        }
        // The hook is cleared because its lambda refers to front and frontEnd, which go out of
        // scope when this block ends.
        host().drawOpenGL = nullptr;
    }
    // The report is made before the session closes, since it reads the panel's controls.
    report = makeReport(ui, options.json);
    closeSession(session);
    unloadModule(module);
    for (const Output &output : outputs) {
        const std::string path = options.outDir + "/" + output.name;
        (output.name == "view.png" ? report.viewPng : report.panelPng) = path;
    }
    if (writePictures && !outputs.empty() && !standin::writePictures(options.outDir, outputs, error))
        return fail(EXIT_FAILED, error);
    // Without pictures the paths are cleared, so the report names no files.
    if (!writePictures) report.viewPng.clear(), report.panelPng.clear();
    // A missing OpenGL context takes precedence over any other reason for an undrawn view.
    if (!noGL.empty()) {
        report.notRendered = noGL;
        fprintf(stderr, "tallomira-host: nothing was drawn: %s\n", noGL.c_str());
    } else if (report.viewPng.empty()) {
        report.notRendered = writePictures ? "the view was not drawn" : "no --out given";
    }
    printReport(report, options.json);
    return EXIT_OK;
}
