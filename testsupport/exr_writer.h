// exr_writer.h: OpenEXR files written through the library, for the tests: planes of floats as
// float or half channels, whole images or any data window.
#pragma once

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <half.h>

#include <string>
#include <vector>

namespace testsupport {

// A header of w x h pixels with the named channels, all of one type.
Imf::Header exrHeader(int w, int h, const std::vector<std::string> &names, Imf::PixelType type = Imf::FLOAT);

// A frame buffer over planes of floats for the named channels, for a data window; for half
// channels the planes are converted into `halves`, which must outlive the writing.
Imf::FrameBuffer exrFrame(const std::vector<std::string> &names, std::vector<std::vector<float>> &planes, const Imath::Box2i &window,
                          Imf::PixelType type = Imf::FLOAT, std::vector<std::vector<half>> *halves = nullptr);

// Writes a scan-line file of `header` (its channels all of one type) from a plane a channel.
void writeExr(const std::string &file, const Imf::Header &header, const std::vector<std::string> &names,
              std::vector<std::vector<float>> planes);

}  // namespace testsupport
