// fuzz_image_files: libFuzzer target of the image file readers. The bytes become a file (in
// memory); it is listed and every image of it decoded, with a limit of 2^22 pixels in force.
// Any input must end in images or in a clean failure: no crash, no undefined behaviour in our
// code, no leak, no more memory than the limit allows.
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "standin/images/image_files.h"

// The name's extension is the one hint a reader takes from it (for formats without a
// signature, such as TGA); the first byte chooses it.
static const char *const NAMES[] = {"input.tga", "input", "input.exr", "input.png", "input.hdr", "input.ppm"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto file = std::make_shared<standin::SourceFile>();
    file->name = NAMES[size ? data[0] % (sizeof NAMES / sizeof NAMES[0]) : 0];
    file->fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (file->fd < 0) return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(file->fd, data + done, size - done);
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    file->size = size;
    standin::readSource(*file, file->magic, sizeof file->magic, 0);

    standin::ReadLimits limits;
    limits.maxPixels = uint64_t{1} << 22;
    std::vector<standin::ImageEntry> entries;
    std::string why;
    if (!standin::listImages(file, limits, entries, why)) return 0;
    for (standin::ImageEntry &entry : entries) {
        standin::DecodedImage pixels;
        if (entry.decode(pixels, why) && pixels.values() != static_cast<size_t>(entry.width) * entry.height * 3) __builtin_trap();
    }
    return 0;
}
