// oiio_library.cpp: the formats other than OpenEXR, read by standin-oiio.so, which is loaded
// on the first such file only: OpenImageIO and the libraries it needs take a third of a second
// and a hundred megabytes to load, which a run on OpenEXR files or the test chart need not pay.
#include <dlfcn.h>

#include "standin/images/image_files.h"
#include "standin/module_loader.h"

namespace standin {

bool listWithOiio(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                  std::string &why) {
    using List = bool (*)(const std::shared_ptr<SourceFile> &, const ReadLimits &, std::vector<ImageEntry> &, std::string &);
    static const List list = [] {
        // Never unloaded: the images it lists decode through its code later.
        void *library = dlopen(besideThisProgram("standin-oiio.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
        return library ? reinterpret_cast<List>(dlsym(library, "standinListWithOiio")) : nullptr;
    }();
    if (!list)
        return why = "cannot be read: the reader of formats other than OpenEXR (standin-oiio.so, beside tallomira-host) "
                     "cannot be loaded",
               false;
    return list(file, limits, entries, why);
}

}  // namespace standin
