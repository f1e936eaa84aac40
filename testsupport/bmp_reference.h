// bmp_reference.h: a BMP decoder of the tests' own, written from the format's description, that
// the real-file test compares the tool's BMP readings with: the tool reads BMP through
// OpenImageIO, so OpenImageIO cannot be the judge of it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The pixels of a BMP file as float RGB, top row first: each channel widened to 8 bits (an
// n-bit channel by repeating its bits, as BMP decoders do) and divided by 255. Empty where the
// file is not one it reads (a header or a compression it does not know, or damaged data).
std::vector<float> bmpPixels(const std::string &bytes, int &width, int &height);

}  // namespace testsupport
