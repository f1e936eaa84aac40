// oiio_entry.h: the two entry points of the OpenImageIO reader. They live in standin-oiio.so,
// loaded only when a file needs them (OpenImageIO and the libraries it pulls in take a third of a
// second and a hundred megabytes to load), or are linked into a program (the tests, the fuzzers).
#pragma once

#include <string>
#include <vector>

#include "standin/images/image_reader.h"

namespace standin {

struct OiioEntryPoints {
    bool (*headers)(const SourceFile &file, const std::string &format, const ReadLimits &limits,
                    std::vector<ImageHeader> &images, ReadError &error);
    bool (*pixels)(const SourceFile &file, const std::string &format, const ImageHeader &image, PixelBuffer pixels,
                   ReadError &error);
};

// The entry points, loaded on the first call (oiio_library.cpp) or linked (oiio_linked.cpp);
// null, with `error` saying so, where they cannot be had.
const OiioEntryPoints *oiioEntryPoints(ReadError &error);

}  // namespace standin
