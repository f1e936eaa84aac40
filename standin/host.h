// host.h: the stand-in host: an in-memory implementation of the host services a plug-in module
// looks up ("LWPanelServices", "ContextMenuServices", "Info Messages 2", "LW Image List 4",
// "Image Utility", "File Request 2"), written from the same contract as the module.
//
// Everything the module asks of it is recorded, so a test, the scenario runner or the tool can
// see what the module did; and it offers calls that act as the user does. There is one host
// state per process (host callbacks carry no context), reset with resetHost().
//
// Size model: every control reports a deterministic size (see defaultSize in panels.cpp):
//   CustomPopupControl  width = described width + 20, height 20
//   OpenGLControl       the described width and height
//   ButtonControl       7 px per visible label character + 16 (an icon counts 16), height 20
//   ChoiceControl       7 px per item character + 14 per item, height 20
//   DragButtonControl   24 x 20 for a horizontal one (width -1), 20 x 24 for a vertical one
//                       (height -1), else the described size
//   EditControl         7 px per label character + 7 px per described character + 8, height 20
// A test may replace any control's size by its creation index (sizeOverrides).
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "standin/samples.h"

namespace standin {

struct Panel;

struct Control {
    ControlFuncs ops;  // first: a control handle points to its operation slots
    Panel *panel = nullptr;
    int index = 0;  // creation order within its panel
    std::string type, label;
    ControlDesc desc = {};
    std::vector<std::string> items;  // a choice's items, copied at creation
    int x = 0, y = 0, w = 0, h = 0;
    int value = 0;
    int defaultValue = 0;  // what the host answers as the value's default, beside the value
    int events = 0;        // events sent: a drag button answers it as its count
    std::string text;  // an edit field's text
    std::vector<std::string> texts;  // every text written, in order
    ControlEvent event = nullptr;     // tag 14
    ControlDrawCallback draw = nullptr;  // tag 13: called instead of the event to draw the control
    void *userData = nullptr;
    int draws = 0;  // controlDraw requests
    bool alive = true;
    // OpenGL control: the last rendering (RGBA rows, top row first), when a context was had.
    std::vector<unsigned char> pixels;
    bool rendered = false;
};

struct Panel {
    std::string title;
    std::vector<Control *> controls;
    int height = -1;
    bool open = false;  // opened and not closed since
    int openFlags = 0;  // of the last panelOpen
    PanelMouse mouseButton = nullptr, mouseMove = nullptr;
    bool buttonHeld = false;
    bool alive = true;
};

// An image's values: width x height x 3 samples of one type, top row first, kept alive by their
// owner (a vector of the host's, or a reader's shared memory).
struct Pixels {
    SampleType type = SampleType::f32;
    const void *data = nullptr;
    std::shared_ptr<const void> owner;
};

struct Image {
    std::string name;
    int width = 0, height = 0;  // as imageSize reports them
    Pixels pixels;              // none: `generate` gives each pixel
    std::function<void(int x, int y, float rgb[3])> generate;
    // An image read from a file is decoded when the plug-in first asks for its size: `load`
    // fills width, height and pixels, or answers false with a one-line message, which is kept
    // in Host::imageErrors while the image shows as 0 x 0. It runs once.
    std::function<bool(Image &image, std::string &error)> load;
    long long pixelCalls = 0;
    long long outOfRange = 0;  // requests outside 0 <= x < width, 0 <= y < height
    // False once removed from the list: the host may free such an image, so any later call on
    // it stops the process with a message, as calls on destroyed controls do.
    bool listed = true;
};

struct Menu {
    ControlDesc desc = {};
    void *userData = nullptr;
    bool alive = true;  // until menuDestroy: deploying it after that stops the process
    int deployments = 0;
    int lastInitialItem = -2;
    std::vector<std::string> shownNames;  // the names the menu showed at its last deployment
};

struct CallRecord {
    std::string what;  // "set", "get", "draw", "add", "panelSet", "lookup", "imageChange" ...
    int control = -1;  // creation index, or -1
    int tag = -1;
    std::string detail;
};

struct Host {
    // Image list, in list order.
    std::vector<std::unique_ptr<Image>> imageStore;
    std::vector<Image *> images;
    std::vector<ImageChange> changeCallbacks;  // registered now
    std::vector<std::pair<ImageChange, int>> changeEvents;  // every imageChangeEvent call
    std::vector<std::string> imageErrors;  // images that could not be loaded, in order

    std::deque<std::unique_ptr<Panel>> panels;
    std::deque<std::unique_ptr<Control>> controls;
    std::deque<std::unique_ptr<Menu>> menus;
    std::vector<std::pair<std::string, std::string>> infoMessages;
    std::vector<std::string> lookups;
    std::vector<CallRecord> calls;  // panel and control calls, when recordCalls is on
    bool recordCalls = false;
    bool keepTexts = true;  // keep every text written into Control::texts (a benchmark turns it off)

    // The service names served: the original ones, only the newer ones of later host releases
    // (the first or the last of each list), or all of them.
    enum class Names { original, newerFirst, newerLast, all } servedNames = Names::original;

    // Failures a test can ask for.
    std::set<std::string> missingServices;
    int panelServicesAnswers = -1;  // how many "LWPanelServices" lookups answer; -1: all
    bool failMenuCreate = false, failPanelCreate = false;
    std::map<int, std::pair<int, int>> sizeOverrides;  // creation index -> width, height

    // Menu answers, taken in order by menuDeploy; -1 (closed without a choice) when none is left.
    std::deque<int> menuAnswers;

    // How an OpenGL control's draw callback is run; by default with no context current.
    std::function<void(Control &, int mode)> drawOpenGL;

    // Front-end hooks, where a service must ask the person (a window sets them; without them the
    // answers above are taken). askMenu shows the menu's names (collected before it is called,
    // so that nothing calls into the module while it waits) and answers the index picked, or -1;
    // showMessage returns once the person has seen the message.
    std::function<int(const Menu &menu, int initialItem)> askMenu;
    std::function<void(const std::string &text, const std::string &title)> showMessage;
    // Where an image is read while the plug-in waits for its size: runs `work` (which may take
    // long) and returns when it is done, keeping the person's view alive meanwhile (a window
    // runs it off its drawing thread). Without it the work runs here and now.
    std::function<void(const std::string &what, const std::function<void()> &work)> whileReading;
};

Host &host();
void resetHost();

// The host's global function, handed to the module's activations.
void *globalLookup(const char *serviceName, int useMode);

// Stops the process with a message: the module did what would corrupt the real host's memory or
// crash it (a call into a destroyed control, a record too small ...), which must not pass unseen.
[[noreturn]] void hostFault(const std::string &what);

// Image list.
Image &addImage(const std::string &name, int width, int height, std::vector<float> pixels = {});
Image &addGeneratedImage(const std::string &name, int width, int height,
                         std::function<void(int, int, float *)> generate);
Image &addLoadedImage(const std::string &name, std::function<bool(Image &, std::string &)> load);
// Takes the image out of the list; `announce` first tells the registered change callbacks that
// it is about to be destroyed, as the host does (an older host may not).
void removeImage(Image &image, bool announce = true);
// The pixel (x, y) of an image as the host hands it to the plug-in, 0 <= x < width and
// 0 <= y < height, without counting the read.
void pixelOf(const Image &image, int x, int y, float rgb[3]);
void fireImageChange();  // the host's images changed: call every registered callback
long long pixelCalls();  // over all images, while counting is on
// Whether imagePixelRGB counts its calls in Image::pixelCalls: on by default and after
// resetHost; a benchmark turns it off, so that its floor is what a lean host costs.
void countPixelCalls(bool on);
void resetPixelCalls();

// Panels and controls.
Panel *lastPanel();
Control *controlOf(void *handle);
Control *findControl(Panel *panel, const std::string &type, const std::string &label, int nth = 0);

// Acting as the user does.
void chooseItem(Control *control, int index);  // a chooser or choice item
void dragTo(Control *control, int value);      // a drag button moved to a value
void press(Control *control);                  // a button
void pickMenuItem(Control *optionsButton, int answer);  // open the menu on the button, pick
void mouseMove(Panel *panel, int x, int y);
void mousePress(Panel *panel, int x, int y);
void mouseRelease(Panel *panel, int x, int y);
void paint(Control *view);  // the host repaints the view by itself

// Runs an OpenGL control's drawing: its draw callback (tag 13) where the module set one, else
// its event callback (tag 14); the host's drawOpenGL hook makes the context current around it.
void runDrawCallback(Control &view, int mode);

}  // namespace standin
