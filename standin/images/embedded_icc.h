// embedded_icc.h: the ICC colour profile embedded in an image file, checked before its reader
// sees the file. OpenImageIO (2.4) turns a profile's text tags into metadata as it opens a file,
// trusting the lengths and offsets inside them: a damaged profile made it read gigabytes past its
// end and crash. The tool's own readers apply no profile, but a file whose profile does not fit
// is damaged whichever reader takes it, and is said to be so the same way for every format
// (PSD and JPEG 2000 files are checked in oiio_checks.cpp).
#pragma once

#include <stddef.h>

#include <string>

#include "standin/images/source_file.h"

namespace standin {

// Whether every length and offset OpenImageIO follows in an ICC profile stays inside it.
bool iccProfileFits(const unsigned char *profile, size_t size);

// The profile of a JPEG file, as OpenImageIO puts it together from its APP2 markers (in the
// order of their numbers, only when each is there once), must fit; answers false with `why`.
bool jpegIccProfileFits(const SourceFile &file, std::string &why);

// The profile of a PNG file's iCCP chunk, once inflated, must fit; answers false with `why`.
bool pngIccProfileFits(const SourceFile &file, std::string &why);

}  // namespace standin
