// window.cpp: GLFW's events turned into the front end's frames; files dropped on the window
// and files changed on disk.
#include "standin/window/window.h"

#include <GLFW/glfw3.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "standin/frontend.h"
#include "standin/host.h"
#include "standin/images/offered_files.h"

namespace standin {

namespace {

// What GLFW reported, in order; a frame takes them up to and including one change of the button.
struct Event {
    enum Kind { MOVE, BUTTON } kind;
    double x, y;
    bool down;
};

struct Window {
    GLFWwindow *glfw = nullptr;
    FrontEnd front;
    std::deque<Event> events;
    double x = -1, y = -1;
    bool down = false;
    bool closing = false;
    int extraFrames = 0;
    std::vector<std::string> drops;
    std::string title;
    std::vector<double> frameMilliseconds;
};

Window *current = nullptr;  // GLFW's callbacks carry no context of ours

// Files changed on disk, found by a thread that waits on inotify for the folders of the
// offered files and wakes the event loop; the loop reads them again.
class FileWatch {
public:
    void start(const std::vector<std::string> &paths) {
        inotify_ = inotify_init1(IN_CLOEXEC);
        if (inotify_ < 0 || pipe(stop_) != 0) return;
        for (const std::string &path : paths) {
            const size_t slash = path.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            const int watch = inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
            if (watch >= 0) names_[{watch, name}] = path;
        }
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        if (thread_.joinable()) {
            if (write(stop_[1], "x", 1) < 0) {}
            thread_.join();
        }
        for (int fd : {inotify_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
        inotify_ = stop_[0] = stop_[1] = -1;
    }
    std::set<std::string> take() {
        std::lock_guard<std::mutex> guard(lock_);
        std::set<std::string> changed;
        changed.swap(changed_);
        return changed;
    }

private:
    void run() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const ssize_t n = read(inotify_, buffer, sizeof buffer);
            bool any = false;
            for (ssize_t at = 0; at < n;) {
                const inotify_event *e = reinterpret_cast<const inotify_event *>(buffer + at);
                auto named = names_.find({e->wd, e->len ? e->name : ""});
                if (named != names_.end()) {
                    std::lock_guard<std::mutex> guard(lock_);
                    changed_.insert(named->second);
                    any = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            if (any) glfwPostEmptyEvent();
        }
    }
    int inotify_ = -1, stop_[2] = {-1, -1};
    std::map<std::pair<int, std::string>, std::string> names_;
    std::thread thread_;
    std::mutex lock_;
    std::set<std::string> changed_;
};

void onCursor(GLFWwindow *, double x, double y) { current->events.push_back({Event::MOVE, x, y, false}); }
void onLeave(GLFWwindow *, int entered) {
    if (!entered) current->events.push_back({Event::MOVE, -1, -1, false});
}
void onButton(GLFWwindow *, int button, int action, int) {
    if (button == GLFW_MOUSE_BUTTON_LEFT) current->events.push_back({Event::BUTTON, 0, 0, action == GLFW_PRESS});
}
void onKey(GLFWwindow *, int key, int, int action, int mods) {
    if (action == GLFW_PRESS && (key == GLFW_KEY_ESCAPE || (key == GLFW_KEY_Q && (mods & GLFW_MOD_CONTROL)))) current->closing = true;
}
void onClose(GLFWwindow *) { current->closing = true; }
void onRefresh(GLFWwindow *) { current->extraFrames = std::max(current->extraFrames, 1); }  // shown again, say
void onDrop(GLFWwindow *, int count, const char **paths) {
    for (int i = 0; i < count; i++) current->drops.push_back(paths[i]);
}

// The image list changed (files dropped, files read again): as the host does, it says so.
// Answers whether it did.
bool takeNewFiles(Window &w, const WindowRun &run, FileWatch &watch) {
    bool changed = false;
    for (const std::string &path : w.drops) {
        std::string error;
        if (offerImageFile(path, run.limits, error)) changed = true;
        else fprintf(stderr, "tallomira-host: %s\n", printable(error).c_str());
    }
    w.drops.clear();
    for (const std::string &path : watch.take()) {
        std::string error;
        if (!reofferImageFile(path, error)) fprintf(stderr, "tallomira-host: %s\n", printable(error).c_str());
        changed = true;
    }
    if (changed) fireImageChange();
    return changed;
}

// Images that could not be loaded while the person works: said, and shown as empty.
void sayImageErrors() {
    for (const std::string &error : host().imageErrors) fprintf(stderr, "tallomira-host: %s\n", printable(error).c_str());
    host().imageErrors.clear();
}

// The next frame: the events up to one change of the button, or, with none, a wait for one.
// A frame or two more follow each event, for what the toolkit shows only a frame later (a
// popup opens in the frame after the click).
bool nextFrame(Window &w, const WindowRun &run, FileWatch &watch, InputFrame &in) {
    while (!w.closing && w.events.empty() && w.extraFrames <= 0) {
        // Nothing reaches the module while it waits for a menu or a message.
        if (!w.front.waiting && takeNewFiles(w, run, watch)) w.extraFrames = 1;
        sayImageErrors();
        if (!w.events.empty() || w.extraFrames > 0) break;
        glfwWaitEvents();
    }
    if (w.closing) return in.close = true, false;
    bool any = false;
    while (!w.events.empty()) {
        const Event e = w.events.front();
        w.events.pop_front();
        any = true;
        if (e.kind == Event::MOVE) {
            w.x = e.x, w.y = e.y;
        } else {
            w.down = e.down;
            break;  // one change of the button a frame
        }
    }
    w.extraFrames = any ? 2 : w.extraFrames - 1;
    in.x = static_cast<float>(w.x), in.y = static_cast<float>(w.y), in.down = w.down, in.close = false;
    return true;
}

// The window's title: the panel's, and the image chosen.
void updateTitle(Window &w) {
    const Control *chooser = w.front.ui.chooser;
    std::string title = w.front.ui.panel->title;
    if (chooser && chooser->value > 0 && !w.front.chooserText.empty()) title += " - " + w.front.chooserText;
    if (title != w.title) glfwSetWindowTitle(w.glfw, (w.title = title).c_str());
}

}  // namespace

bool runWindow(const PanelControls &ui, WindowRun &run, std::string &why) {
    glfwSetErrorCallback([](int, const char *) {});  // failures are said in words below
    if (!glfwInit()) return why = "cannot open a window: no display (is DISPLAY set?)", false;
    Window w;
    current = &w;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);  // a compatibility context: the module draws with OpenGL 1.1
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    int width = 0, height = 0;
    panelSize(*ui.panel, width, height);
    w.glfw = glfwCreateWindow(std::max(1, width), std::max(1, height), ui.panel->title.c_str(), nullptr, nullptr);
    if (!w.glfw) {
        glfwTerminate();
        return why = "cannot open a window with an OpenGL compatibility context", false;
    }
    glfwMakeContextCurrent(w.glfw);
    glfwSwapInterval(0);  // frames come from events; none waits for the display
    float monitorScale = 1.0f, unused = 1.0f;
    glfwGetWindowContentScale(w.glfw, &monitorScale, &unused);
    const float scale = run.scale * std::max(1.0f, monitorScale);
    if (!setUpFrontEnd(w.front, ui, scale, why)) {
        glfwDestroyWindow(w.glfw);
        glfwTerminate();
        return false;
    }
    glfwSetWindowSize(w.glfw, windowWidth(w.front), windowHeight(w.front));
    w.front.present = [&w] {
        glfwSwapBuffers(w.glfw);
        updateTitle(w);
    };

    // The actions first, drawing the view into the window's context; then the person.
    host().drawOpenGL = [&w](Control &view, int mode) { drawView(w.front, view, mode); };
    if (run.actions) run.actions();
    useFrontEnd(w.front);
    paint(ui.view);

    FileWatch watch;
    watch.start(offeredFiles());
    glfwSetCursorPosCallback(w.glfw, onCursor);
    glfwSetCursorEnterCallback(w.glfw, onLeave);
    glfwSetMouseButtonCallback(w.glfw, onButton);
    glfwSetKeyCallback(w.glfw, onKey);
    glfwSetWindowCloseCallback(w.glfw, onClose);
    glfwSetDropCallback(w.glfw, onDrop);
    glfwSetWindowRefreshCallback(w.glfw, onRefresh);
    glfwShowWindow(w.glfw);
    w.extraFrames = 2;  // the first picture, before any event
    w.front.nextFrame = [&](InputFrame &in) { return nextFrame(w, run, watch, in); };
    InputFrame in;
    while (!w.front.closed && nextFrame(w, run, watch, in)) {
        const auto start = std::chrono::steady_clock::now();
        runFrame(w.front, in);
        w.frameMilliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    watch.stop();

    run.view = viewPixels(w.front);
    run.viewWidth = ui.view->desc.area.width, run.viewHeight = ui.view->desc.area.height;
    run.panel = panelPixels(w.front);
    run.panelWidth = windowWidth(w.front), run.panelHeight = windowHeight(w.front);
    if (run.frameStats && w.frameMilliseconds.size() > 1) {
        // The first frame apart: it uploads the font.
        std::vector<double> times(w.frameMilliseconds.begin() + 1, w.frameMilliseconds.end());
        std::sort(times.begin(), times.end());
        fprintf(stderr, "tallomira-host: frames drawn: %zu, the first %.2f ms, then median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms\n",
                w.frameMilliseconds.size(), w.frameMilliseconds[0], times[times.size() / 2], times[times.size() * 95 / 100], times.back());
    }
    Host &h = host();
    h.drawOpenGL = nullptr;
    h.askMenu = nullptr;
    h.showMessage = nullptr;
    tearDownFrontEnd(w.front);
    glfwDestroyWindow(w.glfw);
    glfwTerminate();
    current = nullptr;
    return true;
}

}  // namespace standin
