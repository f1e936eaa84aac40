// image_files.h: the images of the files a user gives, for the stand-in host's image list.
//
// A file is opened once and its header read at once; its pixels are decoded only when the
// plug-in first asks for the image's size. OpenEXR files are read with the OpenEXR library,
// every other format with OpenImageIO. Every image reaches the plug-in as linear float RGB with
// 1.0 as full intensity and no colour conversion: float and half samples as stored, an integer
// sample v of an n-bit file as v / (2^n - 1). Alpha is ignored; a grey image gives R = G = B.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin/images/source_file.h"

namespace standin {

// Default limit of an image's pixels: what fits in 4 GiB of float RGB.
constexpr uint64_t DEFAULT_MAX_PIXELS = (uint64_t{4} << 30) / (3 * sizeof(float));

struct ReadLimits {
    uint64_t maxPixels = DEFAULT_MAX_PIXELS;
};

// Decoded pixels, width x height x RGB, top row first, in one buffer: floats, or the file's own
// 8- or 16-bit samples, which the host divides by 255 or 65535 as the plug-in reads them (a
// quarter or half of the memory of floats).
struct DecodedImage {
    std::vector<float> rgb;
    std::vector<uint8_t> rgb8;
    std::vector<uint16_t> rgb16;
    size_t values() const { return rgb.size() + rgb8.size() + rgb16.size(); }
    float at(size_t i) const {  // one value as the plug-in gets it
        if (!rgb.empty()) return rgb[i];
        if (!rgb8.empty()) return static_cast<float>(rgb8[i]) / 255.0f;
        return static_cast<float>(rgb16[i]) / 65535.0f;
    }
};

// One image of a file as the host lists it. A file gives one; an OpenEXR file one per part and
// per layer of a part, named "file.exr" for the first and "file.exr [part or layer]" for the
// others.
struct ImageEntry {
    std::string name;
    std::string path;  // of its file, as the user gave it
    int width = 0, height = 0;  // as the file declares them
    // Decodes the pixels; on failure answers false with a reason in words (damaged,
    // truncated, ...) that does not name the file.
    std::function<bool(DecodedImage &pixels, std::string &why)> decode;
};

// Opens `path` and lists its images, checking each declared size against the limit before
// any pixel memory is taken. On failure answers false with one line that names the file and
// the reason in words.
bool listImageFile(const std::string &path, const ReadLimits &limits, std::vector<ImageEntry> &entries, std::string &error);

// The same for a file that is already open (listImageFile opens it; the fuzzer hands bytes).
bool listImages(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                std::string &why);

// The readers, one per family. Each answers false with `why` on failure. listWithOiio loads
// standin-oiio.so (beside this program) on its first call and hands the file to its
// listOiioImages.
bool isExr(const SourceFile &file);
bool listExr(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
             std::string &why);
bool listWithOiio(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                  std::string &why);
bool listOiioImages(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                    std::string &why);

// The limit check: answers false with `why`, naming the size and the limit.
inline bool withinLimit(int64_t width, int64_t height, const ReadLimits &limits, std::string &why) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (width > INT32_MAX || height > INT32_MAX || pixels > limits.maxPixels) {
        why = "too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" + std::to_string(pixels) +
              "), more than the limit of " + std::to_string(limits.maxPixels) + " pixels (--max-pixels)";
        return false;
    }
    return true;
}

// A high-dynamic-range test chart: a ramp in each channel, over-range values up to 2.0 and a
// dark region.
struct RgbImage {
    std::string name;
    int width = 0, height = 0;
    std::vector<float> pixels;  // width x height x RGB, top row first
};
RgbImage testChart();

}  // namespace standin
