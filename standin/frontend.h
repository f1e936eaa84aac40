// frontend.h: the panel the module built, drawn with Dear ImGui and worked by a person.
//
// The host's model (panels.cpp, image_list.cpp) is the one implementation of its services;
// this front end only draws that model each frame, every control at the position and size the
// module gave it, and turns input into the same user actions the scripts use (chooseItem,
// dragTo, press, mouseMove/Press/Release). A window (window.cpp) feeds it frames of real input,
// a test feeds it a replay, and panelPicture draws one frame without input for panel.png.
//
// Input is taken one frame at a time, and a frame lets one change of the button through, so
// that a quick click is a press frame and a release frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "standin/control_text.h"
#include "standin/host.h"
#include "standin/script.h"

struct ImGuiContext;

namespace standin {

// One frame of a person's input, in window pixels.
struct InputFrame {
    float x = -1.0f, y = -1.0f;  // the pointer; outside the window where negative
    bool down = false;           // the left button
    bool close = false;          // Esc or Ctrl+Q
};

struct FrontEnd {
    PanelControls ui;
    float scale = 1.0f;  // window pixels per panel pixel
    int width = 0, height = 0;  // the panel, in panel pixels

    // The OpenGL control's picture: a texture of its size (RGB: the module clears with alpha 0),
    // drawn into through a framebuffer where this front end renders the view itself.
    unsigned viewTexture = 0, viewFramebuffer = 0;

    // Where frames come from (the window's events, a replay): answers false once there are no
    // more. present shows a drawn frame (swaps a window's buffers).
    std::function<bool(InputFrame &)> nextFrame;
    std::function<void()> present;

    InputFrame pointer;  // the input of the last frame
    // What the panel's mouse callbacks were last sent.
    bool pressed = false;
    int lastX = 0, lastY = 0;
    bool moved = false;
    // The drag button being dragged: where the pointer and the value were when it was pressed.
    Control *dragging = nullptr;
    float dragFrom = 0.0f;
    int dragValueFrom = 0, dragValueSent = 0;
    // What the chooser shows, kept for the frames in which nothing may call into the module.
    std::string chooserText;
    // The user actions of a frame, run once it is drawn: an action may call back into the front
    // end (a menu runs frames of its own), which must not happen inside a frame.
    std::vector<std::function<void()>> actions;

    std::vector<std::string> notices;  // shown along the bottom edge until the person clicks
    std::function<void()> wake;  // makes nextFrame answer soon, from any thread (work has finished)
    bool closed = false;   // the person asked to close
    bool waiting = false;  // the module waits for a menu's answer or a message's end
    int frames = 0;        // frames drawn
    ImGuiContext *imgui = nullptr;
};

// Sets the front end up for the panel of `ui`, with the GL context it draws with current: a
// Dear ImGui context and its font at the scale, and the view's texture. Answers false with a
// reason where the context cannot draw the panel (a core profile has no fixed pipeline).
bool setUpFrontEnd(FrontEnd &front, const PanelControls &ui, float scale, std::string &why);
void tearDownFrontEnd(FrontEnd &front);

// Makes the host draw the OpenGL control into the front end's texture, synchronously inside
// controlDraw, and ask the person through the front end where the module deploys a menu or
// shows a message (a nested run of frames that never calls into the module while it waits).
void useFrontEnd(FrontEnd &front);

// One frame: the input reaches the controls and the panel's mouse callbacks, and the panel is
// drawn into the current framebuffer, window-sized.
void runFrame(FrontEnd &front, const InputFrame &input);

// Runs frames from nextFrame until the person closes or the frames end.
void runFrames(FrontEnd &front);

// Runs `work` on a thread of its own while frames show the panel with `what` over it, taking
// no input and calling nothing in the module; returns once the work is done, or, where the
// person closes meanwhile, once `stop` (called here) has made it end.
void runWhileWorking(FrontEnd &front, const std::string &what, const std::function<void()> &work,
                     const std::function<void()> &stop);

// The OpenGL control drawn into the front end's texture (the host's draw of the control).
void drawView(FrontEnd &front, Control &view, int mode);

// The pictures: the view's last rendering, and the whole panel drawn now, with the pointer as
// `pointer` has it (by default away, so nothing is hovered); RGBA, top row first. The front
// end's context must be current, its framebuffer window-sized.
std::vector<unsigned char> viewPixels(const FrontEnd &front);
std::vector<unsigned char> panelPixels(FrontEnd &front, const InputFrame &pointer = InputFrame());

// The panel's size in panel pixels: its controls with a margin of 5, and its height.
void panelSize(const Panel &panel, int &width, int &height);

// The panel's window size in window pixels.
int windowWidth(const FrontEnd &front);
int windowHeight(const FrontEnd &front);

}  // namespace standin
