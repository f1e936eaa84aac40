// image_reader.h: what every image reader is: its name, whether a file's first bytes are its
// format, the images a file's header declares, and their pixels decoded into a buffer of its
// caller's. A failure has a kind and words, never a message to be searched.
//
// Values enter as linear numbers with no colour conversion: float and half samples as stored,
// an integer sample v of an n-bit file as v / (2^n - 1) (8- and 16-bit samples are kept as they
// are stored and divided as the plug-in reads them). Alpha is ignored; one or two channels are
// grey (R = G = B).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "standin/images/source_file.h"
#include "standin/samples.h"

namespace standin {

// Why a file, or one of its images, cannot be read.
enum class ReadFailure : uint8_t {
    none,
    notThisFormat,  // no reader takes the file
    cannotOpen,     // missing, a folder, not readable
    damaged,
    truncated,
    tooLarge,       // beyond --max-pixels, or more memory than a reader may take
    notSupported,   // a variant of its format this tool does not read
    readerStopped,  // the reader process ended abnormally or ran out of time
};

struct ReadError {
    ReadFailure kind = ReadFailure::none;
    std::string words;  // the reason for a person, without the file's name
};

// Answers false after setting the error: `return fail(error, ReadFailure::damaged, "...")`.
bool fail(ReadError &error, ReadFailure kind, std::string words);

// The limits a file is read within.
struct ReadLimits {
    uint64_t maxPixels = (uint64_t{4} << 30) / (3 * sizeof(float));  // what fits in 4 GiB of float RGB
};

// One image of a file, as its header declares it.
struct ImageHeader {
    std::string name;  // in the host's list: "file.exr", "file.exr [part or layer]"
    int width = 0, height = 0;
    SampleType samples = SampleType::f32;
    uint64_t workBytes = 0;  // memory the reader needs beside the pixels (a progressive JPEG's coefficients)
    int part = 0;            // which image of the file, in the reader's own numbering
    std::string layer;       // the reader's own name for it within its part
    uint64_t pixelBytes() const { return uint64_t(width) * uint64_t(height) * 3 * bytesOf(samples); }
};

// Where an image's values go: width x height x 3 samples of its type, top row first. The memory
// reads as zeros until written (a channel a file lacks stays 0), and a reader writes each value
// once, as it decodes it: a header with no data behind it costs no memory.
struct PixelBuffer {
    void *data = nullptr;
    size_t bytes = 0;
    int fd = -1;  // the shared memory behind `data`, where there is one: a reader holding a whole
                  // image of its own writes it there, into pages that need no zeroing first
};

struct ImageReader {
    const char *name;  // of its format
    bool (*matches)(const SourceFile &file);  // by its first bytes (TGA, which has none, by its name)
    bool (*readHeaders)(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images,
                        ReadError &error);
    bool (*readPixels)(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error);
};

// The readers, each in a file of its own.
extern const ImageReader exrReader, pngReader, jpegReader, tiffReader, hdrReader;
// Every other format, through OpenImageIO in standin-oiio.so, loaded on first use.
extern const ImageReader oiioReader;

// The limit check of a declared size: answers false with the size and the limit in words.
bool withinLimit(int64_t width, int64_t height, const ReadLimits &limits, ReadError &error);

}  // namespace standin
