// host.cpp: the stand-in host's global function and the calls that act as the user does.
#include "standin/host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "standin/services.h"

namespace standin {

namespace {

void *imageUtilTable[4] = {};     // offered, never called by the module
void *fileRequestTable[4] = {};

Host *state = new Host;  // lives as long as the process, so callbacks at exit find it

void runEvent(Control *control) {
    if (!control || !control->alive || !control->panel->alive) hostFault("a user action on a control that is gone");
    control->events++;
    if (control->event) control->event(control, control->userData);
}

// The host calls a panel's mouse callbacks only when it was opened to take the mouse, and
// passes moves without a button only when it was opened to follow them.
void mouseEvent(Panel *panel, PanelMouse callback, int x, int y, bool move) {
    if (!panel || !panel->alive) hostFault("a mouse event on a panel that is gone");
    if (!(panel->openFlags & PANEL_MOUSE_TRAP)) return;
    if (move && !panel->buttonHeld && !(panel->openFlags & PANEL_MOUSE_TRACK)) return;
    if (callback) callback(panel, nullptr, panel->buttonHeld ? MOUSE_BUTTON_HELD : 0, x, y);
}

// The names under which each service is served: the original one first, then the newer ones of
// later host releases.
struct Service {
    std::vector<std::string> names;
    void *table;
};
std::vector<Service> services() {
    return {{SERVICE_PANELS_NAMES, &panelFuncs},
            {SERVICE_MESSAGES_NAMES, &messageFuncs},
            {SERVICE_IMAGE_UTIL_NAMES, imageUtilTable},
            {SERVICE_IMAGE_LIST_NAMES, &imageListFuncs},
            {SERVICE_FILE_REQUEST_NAMES, fileRequestTable},
            {SERVICE_CONTEXT_MENU_NAMES, &contextMenuFuncs}};
}

bool served(const Service &service, const std::string &name) {
    const std::vector<std::string> &n = service.names;
    switch (host().servedNames) {
    case Host::Names::original: return name == n.front();
    case Host::Names::newerFirst: return n.size() > 1 && name == n[1];
    case Host::Names::newerLast: return n.size() > 1 && name == n.back();
    case Host::Names::all: break;
    }
    for (const std::string &known : n)
        if (name == known) return true;
    return false;
}

}  // namespace

void hostFault(const std::string &what) {
    fprintf(stderr, "stand-in host: %s\n", what.c_str());
    fflush(stderr);
    abort();
}

Host &host() { return *state; }

void resetHost() {
    *state = Host();
    panelFuncs.globalFun = nullptr;
    countPixelCalls(true);
}

void *globalLookup(const char *serviceName, int) {
    Host &h = host();
    const std::string name = serviceName ? serviceName : "";
    h.lookups.push_back(name);
    for (const Service &service : services()) {
        if (!served(service, name)) continue;
        if (h.missingServices.count(service.names.front())) return nullptr;  // missing under every name
        if (service.table == &panelFuncs) {
            if (h.panelServicesAnswers == 0) return nullptr;
            if (h.panelServicesAnswers > 0) h.panelServicesAnswers--;
        }
        return service.table;
    }
    return nullptr;
}

void chooseItem(Control *control, int index) {
    if (control) control->value = index;
    runEvent(control);
}

void dragTo(Control *control, int value) {
    if (control) control->value = value;
    runEvent(control);
}

void press(Control *control) { runEvent(control); }

void pickMenuItem(Control *optionsButton, int answer) {
    host().menuAnswers.push_back(answer);
    runEvent(optionsButton);
}

void mouseMove(Panel *panel, int x, int y) { mouseEvent(panel, panel ? panel->mouseMove : nullptr, x, y, true); }

void mousePress(Panel *panel, int x, int y) {
    if (panel) panel->buttonHeld = true;
    mouseEvent(panel, panel ? panel->mouseButton : nullptr, x, y, false);
}

void mouseRelease(Panel *panel, int x, int y) {
    if (panel) panel->buttonHeld = false;
    mouseEvent(panel, panel ? panel->mouseButton : nullptr, x, y, false);
}

void runDrawCallback(Control &view, int mode) {
    if (view.draw) view.draw(&view, view.userData, mode);
    else if (view.event) view.event(&view, view.userData);
}

void paint(Control *view) {
    if (!view || !view->alive || (!view->event && !view->draw)) return;
    if (host().drawOpenGL) host().drawOpenGL(*view, DRAW_MODE_REFRESH);
    else runDrawCallback(*view, DRAW_MODE_REFRESH);
}

}  // namespace standin
