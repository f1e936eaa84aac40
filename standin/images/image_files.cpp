// image_files.cpp: the readers in the order their signatures are tried.
#include "standin/images/image_files.h"

namespace standin {

const ImageReader *readerOf(const SourceFile &file, ReadError &error) {
    // An empty file fails before any reader's signature is tried.
    if (file.size == 0) return fail(error, ReadFailure::notThisFormat, "is empty"), nullptr;
    // The first reader whose matches accepts the file wins, so order decides ties: OpenImageIO
    // comes last and gets only what no reader before it takes.
    for (const ImageReader *reader : {&exrReader, &pngReader, &jpegReader, &tiffReader, &hdrReader, &oiioReader})
        if (reader->matches(file)) return reader;
    fail(error, ReadFailure::notThisFormat,
         "not an image file this tool reads (it reads OpenEXR, TIFF, PNG, JPEG, BMP, TGA, Radiance HDR, PNM, GIF, PSD, "
         "WebP and the other formats of OpenImageIO)");
    return nullptr;
}

bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    const ImageReader *reader = readerOf(file, error);
    if (!reader || !reader->readHeaders(file, limits, images, error)) return false;
    // Every header a reader declares is checked here as well, whatever that reader checked itself;
    // one image over the limit fails the whole file.
    for (const ImageHeader &image : images)
        if (!withinLimit(image.width, image.height, limits, error)) return false;
    return true;
}

bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    const ImageReader *reader = readerOf(file, error);
    if (!reader) return false;
    // The reader writes straight into the buffer, so one smaller than pixelBytes() is refused
    // before any decoding.
    if (pixels.bytes < image.pixelBytes()) return fail(error, ReadFailure::tooLarge, "too large: no room for its pixels");
    return reader->readPixels(file, image, pixels, error);
}

}  // namespace standin
