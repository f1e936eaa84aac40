// oiio_checks.h: the formats read through OpenImageIO, told by their first bytes without loading
// it, and the checks a file of each must pass before OpenImageIO sees it. OpenImageIO's readers
// trust what a header declares: a few damaged bytes made them take gigabytes, read far past a
// colour profile, throw past every handler or go on with fields unset. Each check here refuses
// one such fault in words ("damaged", "truncated", "not supported") instead.
#pragma once

#include <string>

#include "standin/images/image_reader.h"

namespace standin {

// OpenImageIO's name of the file's format ("bmp", "hdr", "targa" ...), by its signature or, for
// TGA, which has none, its name's extension; "" for none this tool reads through it.
std::string oiioFormatOf(const SourceFile &file);

// The checks of a file of that format; false with `error` on a fault.
bool oiioChecksPass(const SourceFile &file, const std::string &format, const ReadLimits &limits, ReadError &error);

// A Radiance HDR file must hold at least the 4 bytes a line of the lines its header declares:
// readers of the format take a whole image's memory before they read a line.
bool radianceHoldsItsLines(const SourceFile &file, ReadError &error);

// Turned off only by the tests' reader (standin-reader-unchecked), which lets OpenImageIO meet
// the files these checks refuse, to show that a reader process contains its faults.
extern bool oiioChecksOn;

}  // namespace standin
