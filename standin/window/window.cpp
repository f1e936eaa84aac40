// window.cpp: GLFW's events turned into the front end's frames; files dropped on the window and
// files changed on disk, read off the drawing thread.
//
// The window never waits on a file. Files are opened and decoded by reader processes, driven
// from a thread of their own: a dropped file joins the list, and a changed one takes its new
// pixels, only once it has been read whole; a file that cannot be read, or is gone, is said in
// the window and on the standard error, and its items keep their last image. Where the plug-in
// asks for an image not read yet, the window goes on drawing (the panel, with what is being read
// over it) until it is. Esc ends the readers at work and closes at once.
#include "standin/window/window.h"

#include <GLFW/glfw3.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "standin/frontend.h"
#include "standin/host.h"
#include "standin/reader/offered_files.h"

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
    std::chrono::steady_clock::time_point asked;  // when the person asked to close
    int extraFrames = 0;
    std::atomic<bool> woken{false};  // another thread has news: a frame follows
    std::vector<std::string> drops;
    std::string title;
    std::vector<double> frameMilliseconds;
};

Window *current = nullptr;  // GLFW's callbacks carry no context of ours

// Wakes the event loop from any thread.
void wake(Window &w) {
    w.woken = true;
    glfwPostEmptyEvent();
}

// The offered files changed or gone on disk, found by a thread that waits on inotify for their
// folders and wakes the event loop.
class FileWatch {
public:
    enum Change { WRITTEN, GONE };
    explicit FileWatch(Window &w) : window_(w) {}
    void start() {
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0 || pipe(stop_) != 0) return;
        thread_ = std::thread([this] { run(); });
    }
    void watch(const std::string &path) {
        if (inotify_ < 0) return;
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const int watch = inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
        std::lock_guard<std::mutex> guard(lock_);
        if (watch >= 0) names_[{watch, name}] = path;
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
    std::map<std::string, Change> take() {
        std::lock_guard<std::mutex> guard(lock_);
        std::map<std::string, Change> changed;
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
                std::lock_guard<std::mutex> guard(lock_);
                auto named = names_.find({e->wd, e->len ? e->name : ""});
                if (named != names_.end()) {
                    changed_[named->second] = e->mask & (IN_DELETE | IN_MOVED_FROM) ? GONE : WRITTEN;
                    any = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            if (any) wake(window_);
        }
    }
    Window &window_;
    int inotify_ = -1, stop_[2] = {-1, -1};
    std::map<std::pair<int, std::string>, std::string> names_;
    std::thread thread_;
    std::mutex lock_;
    std::map<std::string, Change> changed_;
};

// Files read whole off the drawing thread, one after another; what is read waits for the event
// loop to take it.
class Reads {
public:
    struct Done {
        bool added;  // a dropped file, else one read again
        bool read;
        FileContents contents;
        std::string error;
    };
    Reads(Window &w, const ReaderLimits &limits) : window_(w), limits_(limits), thread_([this] { run(); }) {}
    ~Reads() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
        }
        stopAllReaders();  // the file at work is left, whatever it waits on
        ready_.notify_all();
        thread_.join();
    }
    void read(const std::string &path, bool added) {
        std::lock_guard<std::mutex> guard(lock_);
        // A file read again while it waits needs reading once.
        for (const auto &job : jobs_)
            if (job.first == path && job.second == added) return;
        jobs_.push_back({path, added});
        ready_.notify_all();
    }
    std::vector<Done> take() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Done> done;
        done.swap(done_);
        return done;
    }

private:
    void run() {
        for (;;) {
            std::pair<std::string, bool> job;
            {
                std::unique_lock<std::mutex> guard(lock_);
                ready_.wait(guard, [this] { return ending_ || !jobs_.empty(); });
                if (ending_) return;
                job = jobs_.front();
                jobs_.pop_front();
            }
            Done d;
            d.added = job.second;
            d.read = readFileContents(job.first, limits_, d.contents, d.error);
            d.contents.path = job.first;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (ending_) return;
                done_.push_back(std::move(d));
            }
            wake(window_);
        }
    }
    Window &window_;
    ReaderLimits limits_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::pair<std::string, bool>> jobs_;
    std::vector<Done> done_;
    bool ending_ = false;
    std::thread thread_;
};

void close(Window &w) {
    if (!w.closing) w.asked = std::chrono::steady_clock::now();
    w.closing = true;
    stopAllReaders();  // nothing is read any more: the window closes at once
}

void onCursor(GLFWwindow *, double x, double y) { current->events.push_back({Event::MOVE, x, y, false}); }
void onLeave(GLFWwindow *, int entered) {
    if (!entered) current->events.push_back({Event::MOVE, -1, -1, false});
}
void onButton(GLFWwindow *, int button, int action, int) {
    if (button == GLFW_MOUSE_BUTTON_LEFT) current->events.push_back({Event::BUTTON, 0, 0, action == GLFW_PRESS});
}
void onKey(GLFWwindow *, int key, int, int action, int mods) {
    if (action == GLFW_PRESS && (key == GLFW_KEY_ESCAPE || (key == GLFW_KEY_Q && (mods & GLFW_MOD_CONTROL)))) close(*current);
}
void onClose(GLFWwindow *) { close(*current); }
void onRefresh(GLFWwindow *) { current->extraFrames = std::max(current->extraFrames, 1); }  // shown again, say
void onDrop(GLFWwindow *, int count, const char **paths) {
    for (int i = 0; i < count; i++) current->drops.push_back(paths[i]);
}

// Says something in the window and on the standard error.
void say(Window &w, const std::string &text) {
    fprintf(stderr, "tallomira-host: %s\n", printable(text).c_str());
    w.front.notices.push_back(printable(text));
    if (w.front.notices.size() > 3) w.front.notices.erase(w.front.notices.begin());
}

// Takes what happened to the files: drops and changes start reads; what was read joins the
// image list or replaces a file's pixels, and the host says its images changed. Answers whether
// anything is to be drawn.
bool takeFileNews(Window &w, Reads &reads, FileWatch &watch) {
    bool news = false;
    for (const std::string &path : w.drops) reads.read(path, true);
    w.drops.clear();
    for (const auto &change : watch.take()) {
        if (change.second == FileWatch::GONE) {
            say(w, change.first + ": the file is gone (deleted or renamed); its items keep their last image");
            news = true;
        } else {
            reads.read(change.first, false);
        }
    }
    bool changed = false;
    for (Reads::Done &done : reads.take()) {
        news = true;
        if (!done.read) {
            say(w, done.error + (done.added ? "" : "; its items keep their last image"));
            continue;
        }
        std::vector<std::string> notes;
        if (done.added) {
            offerFileContents(done.contents);
            watch.watch(done.contents.path);
        } else {
            replaceFileContents(done.contents, notes);
        }
        for (const std::string &note : notes) say(w, note);
        changed = true;
    }
    if (changed) fireImageChange();  // as the host does, it says so
    return news;
}

// Images that could not be loaded while the person works: said, and shown as empty.
void sayImageErrors(Window &w) {
    for (const std::string &error : host().imageErrors) say(w, error);
    host().imageErrors.clear();
}

// The next frame: the events up to one change of the button, or, with none, a wait for one.
// A frame or two more follow each event, for what the toolkit shows only a frame later (a
// popup opens in the frame after the click).
bool nextFrame(Window &w, Reads &reads, FileWatch &watch, InputFrame &in) {
    while (!w.closing && w.events.empty() && w.extraFrames <= 0 && !w.woken) {
        // Nothing reaches the module while it waits for a menu, a message or a file.
        if (!w.front.waiting && takeFileNews(w, reads, watch)) w.extraFrames = 1;
        if (!w.front.waiting) sayImageErrors(w);
        if (!w.events.empty() || w.extraFrames > 0) break;
        glfwWaitEvents();
    }
    if (w.closing) return in.close = true, false;
    w.woken = false;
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
    w.extraFrames = any ? 2 : std::max(0, w.extraFrames - 1);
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
    w.front.wake = [&w] { wake(w); };

    // The actions first, drawing the view into the window's context; then the person.
    host().drawOpenGL = [&w](Control &view, int mode) { drawView(w.front, view, mode); };
    if (run.actions) run.actions();
    useFrontEnd(w.front);
    host().whileReading = [&w](const std::string &what, const std::function<void()> &work) {
        runWhileWorking(w.front, "Reading " + printable(what) + " ...", work, stopAllReaders);
    };
    paint(ui.view);

    FileWatch watch(w);
    watch.start();
    for (const std::string &path : offeredFiles()) watch.watch(path);
    auto reads = std::make_unique<Reads>(w, run.limits);
    glfwSetCursorPosCallback(w.glfw, onCursor);
    glfwSetCursorEnterCallback(w.glfw, onLeave);
    glfwSetMouseButtonCallback(w.glfw, onButton);
    glfwSetKeyCallback(w.glfw, onKey);
    glfwSetWindowCloseCallback(w.glfw, onClose);
    glfwSetDropCallback(w.glfw, onDrop);
    glfwSetWindowRefreshCallback(w.glfw, onRefresh);
    glfwShowWindow(w.glfw);
    w.extraFrames = 2;  // the first picture, before any event
    w.front.nextFrame = [&](InputFrame &in) { return nextFrame(w, *reads, watch, in); };
    InputFrame in;
    while (!w.front.closed && nextFrame(w, *reads, watch, in)) {
        const auto start = std::chrono::steady_clock::now();
        runFrame(w.front, in);
        w.frameMilliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reads.reset();  // what is still being read is left
    watch.stop();
    w.front.notices.clear();  // the pictures show the panel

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
    h.whileReading = nullptr;
    tearDownFrontEnd(w.front);
    glfwDestroyWindow(w.glfw);
    if (run.frameStats && w.closing)
        fprintf(stderr, "tallomira-host: the window closed %.1f ms after it was asked to\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w.asked).count());
    glfwTerminate();
    current = nullptr;
    return true;
}

}  // namespace standin
