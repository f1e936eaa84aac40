// window.h: the panel in a real window (GLFW, an OpenGL compatibility context), worked with the
// mouse: the front end (frontend.h) draws it and turns the person's input into the host's user
// actions. Frames are drawn on events only: nothing is drawn while nothing happens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "standin/reader/limits.h"
#include "standin/script.h"

namespace standin {

struct WindowRun {
    float scale = 1.0f;  // times the monitor's content scale
    ReaderLimits limits;  // for files dropped on the window
    std::function<void()> actions;  // run first, in the window's context, before it is shown
    bool frameStats = false;  // print the frames drawn and their times on standard error
    // At the end, with the window's context still current: the pictures of the last state.
    std::vector<unsigned char> view, panel;
    int viewWidth = 0, viewHeight = 0, panelWidth = 0, panelHeight = 0;
};

// Opens the window on the panel of `ui` and runs until the person closes it (Esc, Ctrl+Q or the
// window's close button). Answers false with a one-line reason where no window can be opened.
bool runWindow(const PanelControls &ui, WindowRun &run, std::string &why);

}  // namespace standin
