// module.cpp: the module descriptor, the library's only export, and its server list.
#include "binding/binding.h"

#include <stdint.h>

const ServerEntry serverRecords[] = {
    {"MasterHandler", SERVER_NAME, handlerActivate, nullptr},
    {"MasterInterface", SERVER_NAME, interfaceActivate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

extern "C" MODULE_EXPORT const ModuleDescriptor _mod_descrip = {
    MODULE_SYNC, MODULE_VERSION, MODULE_MACHINE, moduleStartup, moduleShutdown, serverRecords,
};

// The host keeps what startup answers and hands it to shutdown; it reads a null answer as a
// failed start, so startup answers a fixed non-null datum, 4, and nothing needs to be set up.
void *moduleStartup() { return reinterpret_cast<void *>(uintptr_t{4}); }

void moduleShutdown(void *) {}
