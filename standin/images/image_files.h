// image_files.h: the readers of image files, one per format, and the choice among them.
//
// A file is opened once (source_file.h) and its first bytes tell its reader; each reader
// declares the images of a file from its header, checked against the size limit before any
// pixel memory is taken, and decodes one image's pixels into a buffer of its caller's. OpenEXR,
// PNG, JPEG and TIFF have readers of their own, over the formats' reference libraries; every
// other format goes to OpenImageIO, loaded only for them. In the tool, all of this runs in a
// reader process of its own (standin/reader/), never in the tool's process.
#pragma once

#include <string>
#include <vector>

#include "standin/images/image_reader.h"

namespace standin {

// The reader of a file, by its first bytes; null (with `error` saying so) when none takes it.
const ImageReader *readerOf(const SourceFile &file, ReadError &error);

// The images of a file, each within the limits; false with `error` on failure.
bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error);

// The pixels of one image of a file into `pixels`, which holds image.pixelBytes() zeroed bytes.
bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error);

}  // namespace standin
