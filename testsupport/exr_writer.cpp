// exr_writer.cpp: see exr_writer.h.
#include "testsupport/exr_writer.h"

#include <ImfChannelList.h>
#include <ImfOutputFile.h>

namespace testsupport {

// Header(w, h) sets both the display and the data window to (0,0)..(w-1,h-1), so the planes for
// writeExr cover the whole image.
Imf::Header exrHeader(int w, int h, const std::vector<std::string> &names, Imf::PixelType type) {
    Imf::Header header(w, h);
    for (const std::string &name : names) header.channels().insert(name, Imf::Channel(type));
    return header;
}

Imf::FrameBuffer exrFrame(const std::vector<std::string> &names, std::vector<std::vector<float>> &planes, const Imath::Box2i &window,
                          Imf::PixelType type, std::vector<std::vector<half>> *halves) {
    Imf::FrameBuffer frame;
    // The window is inclusive: min.x 2 and max.x 5 give 4 columns, which is also the row stride,
    // so each plane is row-major over the window alone.
    const size_t width = static_cast<size_t>(window.max.x - window.min.x + 1);
    if (halves) halves->assign(planes.size(), {});
    for (size_t c = 0; c < names.size(); c++) {
        if (type == Imf::HALF) {
            (*halves)[c].assign(planes[c].begin(), planes[c].end());
            frame.insert(names[c], Imf::Slice::Make(Imf::HALF, (*halves)[c].data(), window, sizeof(half), sizeof(half) * width));
        } else {
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, planes[c].data(), window, sizeof(float), sizeof(float) * width));
        }
    }
    return frame;
}

// `planes` is taken by value, so the float slices point into this copy, which lives until
// writePixels returns.
void writeExr(const std::string &file, const Imf::Header &header, const std::vector<std::string> &names,
              std::vector<std::vector<float>> planes) {
    Imf::OutputFile out(file.c_str(), header);
    // Kept local so the half slices stay valid until writePixels has read them.
    std::vector<std::vector<half>> halves;
    // The first channel's type stands for all channels.
    out.setFrameBuffer(exrFrame(names, planes, header.dataWindow(), header.channels().begin().channel().type, &halves));
    // Every row of the data window is written in one call: min.y 0 and max.y 9 give 10 rows.
    out.writePixels(header.dataWindow().max.y - header.dataWindow().min.y + 1);
}

}  // namespace testsupport
