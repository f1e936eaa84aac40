// limits.h: the bounds a reader process works within, which the tool states and the reader sets
// on itself before it touches a file.
#pragma once

#include <stdint.h>

namespace standin {

struct ReaderLimits {
    uint64_t maxPixels = 0;  // of an image (--max-pixels)
    int seconds = 120;       // of one request, in wall time; processor time is that on every core
};

// Memory a reader may take beyond what its images need: its libraries' own tables, buffers and
// threads, and, while a header is read, twice the file's size (some readers read a file whole).
constexpr uint64_t READER_ALLOWANCE = uint64_t{256} << 20;
// Address space OpenImageIO and the libraries it pulls in map when they are loaded (about 440 MB
// of it, but little of that resident).
constexpr uint64_t OIIO_MAPPINGS = uint64_t{768} << 20;
// The most memory an image of the pixel limit can need: its samples (12 bytes a pixel as floats)
// and its reader's own copy (16 bytes a pixel for four float channels).
constexpr uint64_t BYTES_A_PIXEL = 28;
// Descriptors a reader may hold open: its socket, the file, the shared memory, its libraries'.
constexpr uint64_t READER_FILES = 64;

}  // namespace standin
