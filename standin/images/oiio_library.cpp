// oiio_library.cpp: the OpenImageIO reader's entry points from standin-oiio.so, beside this
// program, loaded on the first file that needs them and never unloaded.
#include <dlfcn.h>

#include "standin/images/oiio_entry.h"
#include "standin/program_path.h"

namespace standin {

const OiioEntryPoints *oiioEntryPoints(ReadError &error) {
    static const OiioEntryPoints *entry = [] {
        void *library = dlopen(besideThisProgram("standin-oiio.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return library ? static_cast<const OiioEntryPoints *>(dlsym(library, "standinOiioEntryPoints")) : nullptr;
    }();
    if (!entry)
        fail(error, ReadFailure::notSupported,
             "cannot be read: the reader of formats other than OpenEXR, PNG, JPEG and TIFF (standin-oiio.so, beside "
             "this program) cannot be loaded");
    return entry;
}

}  // namespace standin
