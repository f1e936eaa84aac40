// module_loader.cpp: dlopen on Linux, LoadLibrary on Windows.
#include "standin/module_loader.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "standin/host.h"

namespace standin {

namespace {

constexpr int MAX_SERVERS = 256;  // a list longer than this is taken as unterminated

// Answers null with error words on failure. RTLD_NOW resolves every symbol while loading, so an
// unresolved one fails here; RTLD_LOCAL keeps the library's symbols from resolving those of
// libraries loaded later.
void *openLibrary(const std::string &path, std::string &error) {
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(library);
#else
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
    }
    return library;
#endif
}

// Answers null when the symbol is absent; useDescriptor turns that null into its "no _mod_descrip
// symbol" error.
void *findSymbol(void *library, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void closeLibrary(void *library) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

std::string hex(uint32_t v) {
    char text[16];
    // Always eight upper-case digits, so 255 gives "0x000000FF": ten characters and a terminator,
    // within the 16 bytes.
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

}  // namespace

bool useDescriptor(const ModuleDescriptor *descriptor, LoadedModule &module, std::string &error) {
    // The module is reset first, so a failed check leaves it empty. The checks run in order: sync
    // word, version, machine, server list.
    module = LoadedModule();
    if (!descriptor) return error = "not a plug-in module: no _mod_descrip symbol", false;
    if (descriptor->sync != MODULE_SYNC)
        return error = "not a plug-in module: synchronisation word " + hex(descriptor->sync) + ", expected 0x04121994", false;
    if (descriptor->version != MODULE_VERSION)
        return error = "unsupported module format version " + std::to_string(descriptor->version) + ", expected 3", false;
    if (descriptor->machine != MODULE_MACHINE)
        return error = "built for another platform: machine word " + hex(descriptor->machine) + ", expected " +
                       hex(MODULE_MACHINE),
               false;
    if (!descriptor->servers) return error = "the module has no server list", false;

    const ServerEntry *handlerEntry = nullptr, *interfaceEntry = nullptr;
    int n = 0;
    // Walks until an entry with a null className. Entries without an activate function are
    // skipped, and for each class the first remaining entry wins.
    for (const ServerEntry *s = descriptor->servers; s->className; s++) {
        // n is counted before the check, so a list of 256 entries passes and the 257th fails.
        if (++n > MAX_SERVERS) return error = "the server list has no end", false;
        if (!s->activate) continue;
        if (!handlerEntry && strcmp(s->className, "MasterHandler") == 0) handlerEntry = s;
        if (!interfaceEntry && strcmp(s->className, "MasterInterface") == 0) interfaceEntry = s;
    }
    if (!handlerEntry) return error = "the module has no server of class MasterHandler", false;
    if (!interfaceEntry) return error = "the module has no server of class MasterInterface", false;

    module.descriptor = descriptor;
    module.handlerServer = handlerEntry;
    module.interfaceServer = interfaceEntry;
    // The startup function runs only after every check passes; its datum is kept for the shutdown
    // call in unloadModule.
    module.startupDatum = descriptor->startup ? descriptor->startup() : nullptr;
    return true;
}

bool loadModule(const std::string &path, LoadedModule &module, std::string &error) {
    module = LoadedModule();
    void *library = openLibrary(path, error);
    if (!library) return false;
    const auto *descriptor = static_cast<const ModuleDescriptor *>(findSymbol(library, "_mod_descrip"));
    // On failure the library is closed again and the error is prefixed with the path;
    // module.library is set only on success.
    if (!useDescriptor(descriptor, module, error)) {
        error = path + ": " + error;
        closeLibrary(library);
        return false;
    }
    module.library = library;
    return true;
}

void unloadModule(LoadedModule &module) {
    if (!module.descriptor) return;
    // Shutdown runs before the library is closed, while its code is still loaded.
    if (module.descriptor->shutdown) module.descriptor->shutdown(module.startupDatum);
    if (module.library) closeLibrary(module.library);
    module = LoadedModule();
}

bool openSession(const LoadedModule &module, Session &session, std::string &error) {
    session = Session();
    // The handler activation fills session.inst through this pointer, including the create and
    // destroy functions used below.
    session.handler.inst = &session.inst;
    session.handlerResult = module.handlerServer->activate(SERVER_VERSION, globalLookup, &session.handler, nullptr);
    // Activation must succeed and also supply a create function; no instance exists yet, so
    // nothing needs closing.
    if (session.handlerResult != AFUNC_OK || !session.inst.create) {
        error = "the MasterHandler server refused activation (answer " + std::to_string(session.handlerResult) + ")";
        return false;
    }
    const char *errorText = nullptr;
    session.instance = session.inst.create(session.inst.priv, nullptr, &errorText);
    if (!session.instance) {
        error = std::string("the module created no instance") + (errorText ? ": " + std::string(errorText) : "");
        return false;
    }
    // The host's record holds whatever was there before: the activation must fill it.
    InterfaceRecord record;
    // Filling the record with a nonzero pattern means any field the activation leaves unset is
    // non-null, which the panel, command and options check below catches.
    memset(&record, 0x5A, sizeof record);
    record.instance = session.instance;
    session.interfaceResult = module.interfaceServer->activate(SERVER_VERSION, globalLookup, &record, nullptr);
    if (session.interfaceResult != AFUNC_OK) {
        error = "the MasterInterface server failed (answer " + std::to_string(session.interfaceResult) + ")";
        // From here on an instance exists, so every failure destroys it through closeSession.
        closeSession(session);
        return false;
    }
    // The host takes the panel of its other panel system where one is set, else the options
    // callback, which it calls as the interface opens: exactly one of the two.
    if (record.panel || record.command || !record.options) {
        error = "the MasterInterface server left its interface record unfilled (panel and command must be null, "
                "options set)";
        closeSession(session);
        return false;
    }
    // The panel count is taken before the options callback, so a callback that adds a panel is
    // caught.
    const size_t panels = host().panels.size();
    const char *optionsError = record.options(session.instance);
    if (optionsError || host().panels.size() != panels) {
        error = optionsError ? "the interface's options callback failed: " + std::string(optionsError)
                             : "the interface's options callback built a second panel";
        closeSession(session);
        return false;
    }
    return true;
}

void closeSession(Session &session) {
    // Destroys only when both an instance and a destroy function exist. The instance is then
    // nulled, so a second call does nothing.
    if (session.instance && session.inst.destroy) session.inst.destroy(session.instance);
    session.instance = nullptr;
}

}  // namespace standin
