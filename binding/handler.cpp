// handler.cpp: the "MasterHandler" server. An instance holds only its description line, its
// panel and that panel's options menu; all other state is module-wide and shared by every
// instance.
#include <stdio.h>
#include <stdlib.h>

#include "binding/binding.h"
#include "engine/viewer_state.h"
#include "engine/image_list.h"

int handlerActivate(int version, GlobalLookup, void *local, void *) {
    if (version != SERVER_VERSION) return AFUNC_BADVERSION;
    HandlerRecord *handler = static_cast<HandlerRecord *>(local);
    if (!handler || !handler->inst) return AFUNC_BADGLOBAL;  // nothing to fill in
    handler->inst->create = instanceCreate;
    handler->inst->destroy = instanceDestroy;
    handler->inst->copy = instanceCopy;
    // Nothing is saved with the scene: the host calls no load or save that is null.
    handler->inst->load = nullptr;
    handler->inst->save = nullptr;
    handler->inst->describe = instanceDescribe;
    handler->type = 0;
    handler->event = handlerEvent;
    handler->flags = handlerFlags;
    return AFUNC_OK;
}

void *instanceCreate(void *, void *, const char **) {
    void *instance = calloc(1, sizeof(HistInstance));
    // The options are module-wide: a new instance switches them off for every open panel.
    viewer.recalcZoom = false;
    viewer.autoUpdate = false;
    viewer.quickHisto = false;
    return instance;
}

void instanceDestroy(void *instance) {
    // Before any interface activation there is no image list, and nothing can be registered.
    watchImageChanges(IMAGE_CHANGE_UNREGISTER);
    HistInstance *inst = static_cast<HistInstance *>(instance);
    if (!inst) return;
    if (inst->panel && viewer.panelFuncs) {
        // The module-wide handles must never reach the controls (or the menu) of a destroyed panel.
        if (inst->panel == viewer.controlsPanel) forgetControls();
        viewer.panelFuncs->panelClose(inst->panel);  // the host destroys no panel that is open
        viewer.panelFuncs->panelDestroy(inst->panel);
    }
    // The menu belongs to its panel and goes with it.
    if (inst->optionsMenu && viewer.contextMenuFuncs) viewer.contextMenuFuncs->menuDestroy(inst->optionsMenu);
    free(inst);
}

const char *instanceCopy(void *, void *) { return nullptr; }

const char *instanceDescribe(void *instance) {
    HistInstance *inst = static_cast<HistInstance *>(instance);
    if (!inst) return nullptr;
    snprintf(inst->description, sizeof inst->description, "%s", SERVER_NAME);
    return inst->description;
}

double handlerEvent(void *, const void *) { return 0.0; }

unsigned int handlerFlags(void *) { return 0; }
