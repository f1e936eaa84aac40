// fuzz_image_files: libFuzzer target of the image readers. The bytes become a file (in memory);
// its headers are read and every image of it decoded, with a limit of 2^22 pixels in force. Any
// input must end in images or in a clean failure: no crash, no undefined behaviour in our code,
// no leak, no more memory than the limit allows.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "standin/images/image_files.h"

// The name's extension is the one hint a reader takes from it (for formats without a
// signature, such as TGA); the first byte chooses it.
static const char *const NAMES[] = {"input.tga", "input", "input.exr", "input.png", "input.hdr", "input.ppm"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    standin::SourceFile file;
    file.name = NAMES[size ? data[0] % (sizeof NAMES / sizeof NAMES[0]) : 0];
    file.fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (file.fd < 0) return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(file.fd, data + done, size - done);
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    file.size = size;
    standin::readSource(file, file.magic, sizeof file.magic, 0);

    standin::ReadLimits limits;
    limits.maxPixels = uint64_t{1} << 22;
    std::vector<standin::ImageHeader> images;
    standin::ReadError error;
    if (!standin::readHeaders(file, limits, images, error)) {
        if (error.kind == standin::ReadFailure::none || error.words.empty()) __builtin_trap();  // a failure says why
        return 0;
    }
    for (const standin::ImageHeader &image : images) {
        const size_t bytes = static_cast<size_t>(image.pixelBytes());
        void *pixels = calloc(bytes ? bytes : 1, 1);
        if (!pixels) return 0;
        standin::readPixels(file, image, {pixels, bytes}, error);
        free(pixels);
    }
    return 0;
}
