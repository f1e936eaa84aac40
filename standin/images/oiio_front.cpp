// oiio_front.cpp: the reader of every format without a reader of its own, as the others see it:
// its formats told by their first bytes and its checks made without OpenImageIO, which is asked
// for only once a file has passed them.
#include "standin/images/image_reader.h"
#include "standin/images/oiio_checks.h"
#include "standin/images/oiio_entry.h"

namespace standin {

namespace {

bool matches(const SourceFile &file) { return !oiioFormatOf(file).empty(); }

bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    const std::string format = oiioFormatOf(file);
    if (!oiioChecksPass(file, format, limits, error)) return false;
    const OiioEntryPoints *oiio = oiioEntryPoints(error);
    return oiio && oiio->headers(file, format, limits, images, error);
}

bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    const OiioEntryPoints *oiio = oiioEntryPoints(error);
    return oiio && oiio->pixels(file, oiioFormatOf(file), image, pixels, error);
}

}  // namespace

const ImageReader oiioReader = {"OpenImageIO", matches, readHeaders, readPixels};

}  // namespace standin
