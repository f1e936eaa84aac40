// read_error.cpp: what every reader shares: its failures, and the size limit.
#include "standin/images/image_reader.h"

namespace standin {

// Records the failure kind and its words, then answers false, so a reader can stop with a single
// `return fail(...)`.
bool fail(ReadError &error, ReadFailure kind, std::string words) {
    error.kind = kind;
    error.words = std::move(words);
    return false;
}

bool withinLimit(int64_t width, int64_t height, const ReadLimits &limits, ReadError &error) {
    // Both sides are widened to 64 bits before multiplying. For example, 40000 x 30000 gives
    // 1200000000 pixels, which is then checked against maxPixels.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // A side above INT32_MAX fails even when the pixel count is under the limit, so every accepted
    // size fits the int width and height of an image header.
    if (width > INT32_MAX || height > INT32_MAX || pixels > limits.maxPixels)
        return fail(error, ReadFailure::tooLarge,
                    "too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                        std::to_string(pixels) + "), more than the limit of " + std::to_string(limits.maxPixels) +
                        " pixels (--max-pixels)");
    return true;
}

}  // namespace standin
