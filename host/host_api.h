// host_api.h: the binary contract between the layout host and a plug-in module.
//
// Records, service tables, slots, tags and callback shapes, laid out as the host itself lays them
// out on each of the three platforms the module is built for: 32-bit Windows, 64-bit Windows and
// 64-bit Linux (no record has a `long`, so the two 64-bit platforms agree). Both the module and
// the project's stand-in host are written against this header alone. The checks at the end pin
// every size, alignment and offset down, so a build for a platform with another layout does not
// compile.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// ---- Module descriptor and servers -----------------------------------------------------------

typedef void *(*GlobalLookup)(const char *serviceName, int useMode);  // useMode is always 0
typedef int (*Activate)(int version, GlobalLookup global, void *local, void *serverData);

struct ServerEntry {
    const char *className;
    const char *name;
    Activate activate;
    const void *tagInfo;
};

struct ModuleDescriptor {  // exported as the data symbol _mod_descrip
    uint32_t sync;
    uint32_t version;
    uint32_t machine;
    void *(*startup)(void);
    void (*shutdown)(void *);
    const ServerEntry *servers;
};

enum {
    MODULE_SYNC = 0x04121994,
    MODULE_VERSION = 3,
#ifdef _WIN32
    MODULE_MACHINE = 0x300,  // Windows, the same word in the 32-bit and the 64-bit DLL
#else
    MODULE_MACHINE = 0x500,  // Linux
#endif
    SERVER_VERSION = 4,  // the only interface version both servers accept
};

enum ActivateResult { AFUNC_OK = 0, AFUNC_BADVERSION = 1, AFUNC_BADGLOBAL = 2 };

// ---- Handler records -------------------------------------------------------------------------

struct InstanceFuncs {
    void *priv;
    void *(*create)(void *priv, void *context, const char **errorText);
    void (*destroy)(void *instance);
    const char *(*copy)(void *to, void *from);
    const char *(*load)(void *instance, const void *loadState);  // null: no load offered
    const char *(*save)(void *instance, const void *saveState);  // null: no save offered
    const char *(*describe)(void *instance);
};

struct HandlerRecord {
    InstanceFuncs *inst;
    void *item;  // left as the host passed it
    int type;
    double (*event)(void *instance, const void *access);
    unsigned int (*flags)(void *instance);
};

// The interface activation fills every field but the first: a host reads `options` when
// `panel` is null, so exactly one of the two may be set.
struct InterfaceRecord {
    void *instance;
    void *panel;  // the host's other panel system: null
    const char *(*options)(void *instance);
    const char *(*command)(void *instance, const char *command);  // null
};

// ---- Value and description records -----------------------------------------------------------
// Each is a union of variants, and each variant is a struct of its own that begins with the
// 32-bit type code: an int of the payload sits at offset 4 on every platform, a pointer at 4 on
// 32-bit and at 8 on 64-bit, a double at 8. The host may read or write a whole variant (and read
// any word of a description), so a record the module hands it has the full size of the union
// and is zeroed before its first use.

enum ValueType { VALUE_STRING = 1, VALUE_INT = 2, VALUE_FLOAT = 3, VALUE_IVEC = 5, VALUE_FVEC = 6 };

union ControlValue {
    int type;
    struct {
        int type;  // VALUE_STRING
        char *buf;
        int bufLen;
    } str;
    struct {
        int type;  // VALUE_INT
        int value;
        int defaultValue;
    } intv;
    struct {
        int type;  // VALUE_FLOAT
        double value;
        double defaultValue;
    } flt;
    struct {
        int type;  // VALUE_IVEC: a drag button answers dx, dy and a count
        int val[3];
        int defaultValue;
    } ivec;
    struct {
        int type;  // VALUE_FVEC
        double val[3];
        double defaultValue;
    } fvec;
    struct {
        int type;  // VALUE_INT, for callbacks and user data (tags 13, 14, 16)
        void *ptr;
    } ptr;
    struct {
        int type;
        int val[4];
    } custom;
};

typedef int (*PopupCount)(void *userData);
typedef const char *(*PopupName)(void *userData, int index);
typedef const char *(*PopupFace)(void *userData, int index);
typedef int (*PopupItemType)(void *userData, int index);
typedef void *(*PopupSubmenu)(void *userData, int index);

enum DescType { DESC_EDIT = 1, DESC_BUTTON = 2, DESC_CHOICE = 9, DESC_POPUP = 18, DESC_AREA = 19 };

union ControlDesc {
    int type;
    struct {
        int type;  // DESC_EDIT
        int width;  // in characters
    } edit;
    struct {
        int type;  // DESC_CHOICE
        const char **items;  // ended by a null entry
        int vertical;        // 0
    } choice;
    struct {
        int type;  // DESC_POPUP: popups and context menus
        int width;
        PopupCount count;
        PopupName name;
        PopupFace face;          // null
        PopupItemType itemType;  // null
        PopupSubmenu submenu;    // null
    } popup;
    struct {
        int type;  // DESC_AREA: "OpenGLControl", "DragButtonControl"
        int width;
        int height;
    } area;
    struct {
        int type;
        int words[2];
        void *pointers[5];
    } larger;  // stands for the host's larger variants (lists, trees), which give the union its size
};

// ---- Callbacks the module hands to the host --------------------------------------------------

typedef void (*ControlEvent)(void *control, void *userData);  // tag 14; also the OpenGL control's draw
typedef void (*ControlDrawCallback)(void *control, void *userData, int mode);  // tag 13
typedef void (*PanelMouse)(void *panel, void *userData, int qualifiers, int x, int y);
typedef void (*ImageChange)(int eventCode, void *image);

enum { MOUSE_BUTTON_HELD = 0x80 };

// The image-change events: the image's pixels changed, it was replaced, or it is about to be
// destroyed (its handle must be let go of at once).
enum ImageEvent { IMAGE_CHANGED = 0, IMAGE_REPLACED = 1, IMAGE_DESTROYING = 2 };

// ---- Service tables --------------------------------------------------------------------------
// A table is an array of pointer-sized slots; the structs below name the slots the module uses.

// The host's later releases serve newer versions of these services, whose tables keep every slot
// named here at the same place with the same shape. Each list is the first name to ask for, then
// the newer ones in the order to try them; the module uses the first that answers.
#define SERVICE_PANELS_NAMES {"LWPanelServices", "LWPanelServices 2", "LWPanelServices 3"}
#define SERVICE_MESSAGES_NAMES {"Info Messages 2", "Info Messages 3", "Info Messages 4"}
#define SERVICE_IMAGE_UTIL_NAMES {"Image Utility", "Image Utility 5", "Image Utility 6"}
#define SERVICE_IMAGE_LIST_NAMES {"LW Image List 4", "LW Image List 8", "LW Image List 9"}
#define SERVICE_FILE_REQUEST_NAMES {"File Request 2", "File Request 3"}
#define SERVICE_CONTEXT_MENU_NAMES {"ContextMenuServices", "ContextMenuServices 2"}

struct PanelFuncs {
    void *(*panelCreate)(const char *title, void *reserved);  // slot 0
    void (*panelDestroy)(void *panel);                        // slot 1
    int (*panelOpen)(void *panel, int flags);                 // slot 2
    void *slot3, *slot4;
    void (*panelClose)(void *panel);  // slot 5: a panel is closed before it is destroyed
    void *slot6;
    void (*panelSet)(void *panel, int tag, void *value);  // slot 7
    void *(*controlAdd)(void *panel, const char *typeName, ControlDesc *desc,
                        const char *label);  // slot 8
    void *slot9, *slot10, *slot11;
    GlobalLookup globalFun;  // slot 12, written by the module
};

// A control handle points to a record whose first three slots are its operations.
struct ControlFuncs {
    void (*controlDraw)(void *control, int mode);                      // slot 0
    void (*controlGet)(void *control, int tag, ControlValue *value);  // slot 1
    void (*controlSet)(void *control, int tag, ControlValue *value);  // slot 2
};

enum ControlTag {
    CTL_X = 0,
    CTL_Y = 1,
    CTL_W = 2,
    CTL_H = 3,
    CTL_VALUE = 4,
    CTL_DRAW = 13,  // the draw callback the host calls whenever the control needs painting
    CTL_EVENT = 14,
    CTL_USERDATA = 16,
};

enum PanelTag { PAN_H = 3, PAN_MOUSEBUTTON = 15, PAN_MOUSEMOVE = 16 };

// The panel's open flags. Without MOUSE_TRAP the host calls no mouse callback of the panel, and
// without MOUSE_TRACK it passes no move while no button is held.
enum PanelOpenFlag {
    PANEL_MOUSE_TRAP = 0x08,
    PANEL_PASS_KEYS = 0x10,    // Enter and Esc reach the panel
    PANEL_NO_CONTINUE = 0x40,  // no Continue button: the panel is not modal
    PANEL_RESIZABLE = 0x80,
    PANEL_MOUSE_TRACK = 0x100,
};

// controlDraw's modes: draw the control now ("render"), or when the host next refreshes.
enum DrawMode { DRAW_MODE_RENDER = 1, DRAW_MODE_REFRESH = 3 };

// The host's code for an icon in a label or a menu name: the byte 0x03, then "(i:N)".
#define HOST_ICON(n) "\003(i:" #n ")"
#define ICON_CHECKED HOST_ICON(4)    // an option that is on
#define ICON_UNCHECKED HOST_ICON(11)  // an option that is off
#define ICON_OPTIONS HOST_ICON(16)

struct ContextMenuFuncs {
    void *(*menuCreate)(ControlDesc *desc, void *userData);      // slot 0
    int (*menuDeploy)(void *menu, void *panel, int initialItem);  // slot 1: the index chosen, or -1
    void (*menuDestroy)(void *menu);                              // slot 2
};

struct MessageFuncs {
    void (*messageInfo)(const char *text, const char *text2);  // slot 0
};

struct ImageListFuncs {
    void *(*imageFirst)(void);        // slot 0
    void *(*imageNext)(void *image);  // slot 1
    void *slot2;
    const char *(*imageName)(void *image);  // slot 3
    void *slot4, *slot5, *slot6;
    void (*imageSize)(void *image, int *width, int *height);  // slot 7
    void *slot8;
    void (*imagePixelRGB)(void *image, int x, int y, float rgb[3]);  // slot 9
    void *slot10, *slot11, *slot12, *slot13, *slot14, *slot15, *slot16, *slot17, *slot18;
    void (*imageChangeEvent)(ImageChange callback, int code);  // slot 19
};

enum { IMAGE_CHANGE_REGISTER = 0, IMAGE_CHANGE_UNREGISTER = 1 };

}  // extern "C"

// ---- Layout checks ---------------------------------------------------------------------------
// The host's numbers, platform by platform: a build whose compiler lays a record out otherwise
// stops here.

#define HOST_SLOT(T, member, n) static_assert(offsetof(T, member) == (n) * sizeof(void *), #T "." #member)
HOST_SLOT(PanelFuncs, panelCreate, 0);
HOST_SLOT(PanelFuncs, panelDestroy, 1);
HOST_SLOT(PanelFuncs, panelOpen, 2);
HOST_SLOT(PanelFuncs, panelClose, 5);
HOST_SLOT(PanelFuncs, panelSet, 7);
HOST_SLOT(PanelFuncs, controlAdd, 8);
HOST_SLOT(PanelFuncs, globalFun, 12);
HOST_SLOT(ControlFuncs, controlDraw, 0);
HOST_SLOT(ControlFuncs, controlGet, 1);
HOST_SLOT(ControlFuncs, controlSet, 2);
HOST_SLOT(ContextMenuFuncs, menuCreate, 0);
HOST_SLOT(ContextMenuFuncs, menuDeploy, 1);
HOST_SLOT(ContextMenuFuncs, menuDestroy, 2);
HOST_SLOT(MessageFuncs, messageInfo, 0);
HOST_SLOT(ImageListFuncs, imageFirst, 0);
HOST_SLOT(ImageListFuncs, imageNext, 1);
HOST_SLOT(ImageListFuncs, imageName, 3);
HOST_SLOT(ImageListFuncs, imageSize, 7);
HOST_SLOT(ImageListFuncs, imagePixelRGB, 9);
HOST_SLOT(ImageListFuncs, imageChangeEvent, 19);
HOST_SLOT(ServerEntry, className, 0);
HOST_SLOT(ServerEntry, name, 1);
HOST_SLOT(ServerEntry, activate, 2);
HOST_SLOT(ServerEntry, tagInfo, 3);
HOST_SLOT(InstanceFuncs, priv, 0);
HOST_SLOT(InstanceFuncs, create, 1);
HOST_SLOT(InstanceFuncs, destroy, 2);
HOST_SLOT(InstanceFuncs, copy, 3);
HOST_SLOT(InstanceFuncs, load, 4);
HOST_SLOT(InstanceFuncs, save, 5);
HOST_SLOT(InstanceFuncs, describe, 6);
HOST_SLOT(InterfaceRecord, instance, 0);
HOST_SLOT(InterfaceRecord, panel, 1);
HOST_SLOT(InterfaceRecord, options, 2);
HOST_SLOT(InterfaceRecord, command, 3);
#undef HOST_SLOT

// An offset on 32-bit and on 64-bit builds.
#if defined(_WIN32) && UINTPTR_MAX == 0xFFFFFFFFu
#define HOST_AT(t32, t64) (t32)
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu && (defined(_WIN32) || defined(__linux__))
#define HOST_AT(t32, t64) (t64)
#else
#error "the host's record layouts are known for 32-bit Windows, 64-bit Windows and 64-bit Linux only"
#endif

#define HOST_OFFSET(T, member, t32, t64) static_assert(offsetof(T, member) == HOST_AT(t32, t64), #T "." #member)
#define HOST_SIZE(T, s32, s64, a32, a64) \
    static_assert(sizeof(T) == HOST_AT(s32, s64) && alignof(T) == HOST_AT(a32, a64), "size and alignment of " #T)

static_assert(sizeof(int) == 4 && sizeof(double) == 8, "int is 32 bits, double 64");
// One line a record, or a variant of one: its fields' offsets on 32-bit and on 64-bit, its size
// and alignment.
HOST_SIZE(ServerEntry, 16, 32, 4, 8);
HOST_SIZE(InstanceFuncs, 28, 56, 4, 8);
HOST_SIZE(InterfaceRecord, 16, 32, 4, 8);
HOST_OFFSET(ModuleDescriptor, version, 4, 4); HOST_OFFSET(ModuleDescriptor, machine, 8, 8);
HOST_OFFSET(ModuleDescriptor, startup, 12, 16); HOST_OFFSET(ModuleDescriptor, shutdown, 16, 24); HOST_OFFSET(ModuleDescriptor, servers, 20, 32);
HOST_SIZE(ModuleDescriptor, 24, 40, 4, 8);
HOST_OFFSET(HandlerRecord, item, 4, 8); HOST_OFFSET(HandlerRecord, type, 8, 16);
HOST_OFFSET(HandlerRecord, event, 12, 24); HOST_OFFSET(HandlerRecord, flags, 16, 32); HOST_SIZE(HandlerRecord, 20, 40, 4, 8);

HOST_OFFSET(ControlValue, str.buf, 4, 8); HOST_OFFSET(ControlValue, str.bufLen, 8, 16);
HOST_OFFSET(ControlValue, intv.value, 4, 4); HOST_OFFSET(ControlValue, intv.defaultValue, 8, 8); HOST_OFFSET(ControlValue, flt.value, 8, 8);
HOST_OFFSET(ControlValue, ivec.val, 4, 4); HOST_OFFSET(ControlValue, ivec.defaultValue, 16, 16);
HOST_OFFSET(ControlValue, fvec.defaultValue, 32, 32);
HOST_OFFSET(ControlValue, ptr.ptr, 4, 8); HOST_SIZE(ControlValue, 40, 40, 8, 8);

HOST_OFFSET(ControlDesc, edit.width, 4, 4); HOST_OFFSET(ControlDesc, choice.items, 4, 8); HOST_OFFSET(ControlDesc, choice.vertical, 8, 16);
HOST_OFFSET(ControlDesc, popup.width, 4, 4); HOST_OFFSET(ControlDesc, popup.count, 8, 8); HOST_OFFSET(ControlDesc, popup.name, 12, 16);
HOST_OFFSET(ControlDesc, popup.face, 16, 24); HOST_OFFSET(ControlDesc, popup.itemType, 20, 32); HOST_OFFSET(ControlDesc, popup.submenu, 24, 40);
HOST_OFFSET(ControlDesc, area.width, 4, 4); HOST_OFFSET(ControlDesc, area.height, 8, 8);
HOST_SIZE(ControlDesc, 32, 56, 4, 8);
#undef HOST_OFFSET
#undef HOST_SIZE
#undef HOST_AT
