// oiio_linked.cpp: listWithOiio for programs that link OpenImageIO themselves (the tests and the
// fuzzer), where tallomira-host loads standin-oiio.so instead (oiio_library.cpp).
#include "standin/images/image_files.h"

namespace standin {

bool listWithOiio(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                  std::string &why) {
    return listOiioImages(file, limits, entries, why);
}

}  // namespace standin
