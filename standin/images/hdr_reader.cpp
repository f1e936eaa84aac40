// hdr_reader.cpp: Radiance HDR (RGBE) files through stb_image's reader.
//
// It decodes a pixel as OpenImageIO does (each mantissa times 2 to the power of the shared
// exponent less 136; an exponent of 0 is black), without loading OpenImageIO and the hundreds
// of libraries it pulls in, which took most of such a file's time. Its header must begin as
// stb_image's does ("#?RADIANCE" or "#?RGBE"); a file of another program's header goes to
// OpenImageIO.
//
// stb_image reads zeros past the end of its input (a cut file's flat lines would come out
// padded with black) and puts a flat line that follows run-length ones back at the first line.
// So the lines are walked first, as it will decode them, and a file it would read wrong never
// reaches it.
#include <stb_image.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "standin/images/image_reader.h"
#include "standin/images/oiio_checks.h"

namespace standin {

namespace {

bool matches(const SourceFile &file) {
    return memcmp(file.magic, "#?RADIANCE\n", 11) == 0 || memcmp(file.magic, "#?RGBE\n", 7) == 0;
}

// The file mapped, read-only; every SourceFile has a descriptor to map, a stream's included.
struct Mapped {
    explicit Mapped(const SourceFile &file) : size(static_cast<size_t>(file.size)) {
        void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (p != MAP_FAILED) bytes = static_cast<const unsigned char *>(p);
    }
    ~Mapped() {
        if (bytes) munmap(const_cast<unsigned char *>(bytes), size);
    }
    const unsigned char *bytes = nullptr;
    size_t size;
};

// Where the pixels start: past the header's empty line and the resolution line after it.
size_t pixelsStart(const Mapped &m) {
    const unsigned char *end = static_cast<const unsigned char *>(memmem(m.bytes, m.size, "\n\n", 2));
    if (!end) return m.size;
    const unsigned char *line = static_cast<const unsigned char *>(memchr(end + 2, '\n', m.size - static_cast<size_t>(end + 2 - m.bytes)));
    return line ? static_cast<size_t>(line + 1 - m.bytes) : m.size;
}

// The lines from `at` as stb_image decodes them: flat (four bytes a pixel) where the width is
// outside 8 to 32767 or the first line does not start as a run-length line does; else every
// line run-length encoded, each channel in runs and dumps that end at the line's end. Notes
// where each line starts, and where the last one ends, in `starts` (for run-length lines only:
// a flat line may begin as a run-length one does, so flat lines are decoded all together).
bool linesFit(const Mapped &m, size_t at, uint64_t width, uint64_t height, std::vector<size_t> &starts, ReadError &error) {
    auto cut = [&] { return fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does"); };
    auto runLine = [&](size_t from) {
        return from + 4 <= m.size && m.bytes[from] == 2 && m.bytes[from + 1] == 2 && !(m.bytes[from + 2] & 0x80);
    };
    starts.clear();
    if (width < 8 || width > 32767 || !runLine(at)) {
        return width * height * 4 <= m.size - at ? true : cut();
    }
    for (uint64_t y = 0; y < height; y++) {
        starts.push_back(at);
        if (at + 4 > m.size) return cut();
        if (!runLine(at))
            return fail(error, ReadFailure::notSupported,
                        "not supported: a Radiance HDR file of run-length lines and flat ones (its lines would be read out of place)");
        if ((uint64_t{m.bytes[at + 2]} << 8 | m.bytes[at + 3]) != width)
            return fail(error, ReadFailure::damaged, "damaged: a line of its image data is not as wide as the image");
        at += 4;
        for (int channel = 0; channel < 4; channel++)
            for (uint64_t x = 0; x < width;) {
                if (at >= m.size) return cut();
                const unsigned count = m.bytes[at++];
                const uint64_t n = count > 128 ? count - 128 : count, bytes = count > 128 ? 1 : count;
                if (n == 0 || x + n > width)
                    return fail(error, ReadFailure::damaged, "damaged: a run of its image data does not fit its line");
                if (bytes > m.size - at) return cut();
                at += bytes;
                x += n;
            }
    }
    starts.push_back(at);
    return true;
}

// Writes decoded values into the shared memory with write calls, which fill its pages without
// zeroing them first (a copy through the mapping touches fresh pages, which the system zeroes:
// at 8K, a fifth of the whole run). False where there is no such memory, or a write fails.
bool writtenWhole(const PixelBuffer &pixels, const float *values, uint64_t offset, uint64_t bytes) {
    if (pixels.fd < 0) return false;
    const char *from = reinterpret_cast<const char *>(values);
    for (uint64_t done = 0; done < bytes;) {
        const ssize_t n = pwrite(pixels.fd, from + done, static_cast<size_t>(bytes - done), static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

int64_t threadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    if (!radianceHoldsItsLines(file, error)) return false;
    const Mapped m(file);
    if (!m.bytes) return fail(error, ReadFailure::cannotOpen, "cannot be read: it cannot be mapped into memory");
    if (m.size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return fail(error, ReadFailure::notSupported, "not supported: a Radiance HDR file of 2 GiB or more");
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(m.bytes, static_cast<int>(m.size), &width, &height, &channels) || width <= 0 || height <= 0)
        return fail(error, ReadFailure::damaged, "damaged: its header cannot be read");
    if (!withinLimit(width, height, limits, error)) return false;
    ImageHeader image;
    image.name = file.name;
    image.width = width;
    image.height = height;
    image.samples = SampleType::f32;
    // stb_image's own image: whole for flat lines, else a band's, its bytes and a thread a core
    image.workBytes = image.pixelBytes() + 16 * (uint64_t(width) * 4 + (8 << 20));
    images.push_back(image);
    return true;
}

// Decodes lines [first, last) as an image of their own (a header of their size, then their
// bytes) into their place in `pixels`; false where stb_image refuses them.
bool decodeBand(const Mapped &m, const std::vector<size_t> &starts, int width, int first, int last, const PixelBuffer &pixels) {
    std::string band = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(last - first) + " +X " + std::to_string(width) + "\n";
    band.append(reinterpret_cast<const char *>(m.bytes) + starts[static_cast<size_t>(first)],
                starts[static_cast<size_t>(last)] - starts[static_cast<size_t>(first)]);
    if (band.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    int w = 0, h = 0, channels = 0;
    float *values = stbi_loadf_from_memory(reinterpret_cast<const unsigned char *>(band.data()), static_cast<int>(band.size()), &w, &h,
                                           &channels, 3);
    if (!values) return false;
    const uint64_t offset = uint64_t(first) * uint64_t(width) * 12, bytes = uint64_t(last - first) * uint64_t(width) * 12;
    const bool whole = w == width && h == last - first;
    if (whole && !writtenWhole(pixels, values, offset, bytes)) memcpy(static_cast<char *>(pixels.data) + offset, values, bytes);
    stbi_image_free(values);
    return whole;
}

bool decodeWhole(const Mapped &m, const ImageHeader &image, const PixelBuffer &pixels, ReadError &error) {
    int width = 0, height = 0, channels = 0;
    float *values = stbi_loadf_from_memory(m.bytes, static_cast<int>(m.size), &width, &height, &channels, 3);
    if (!values) return fail(error, ReadFailure::damaged, "damaged: its image data cannot be decoded");
    const bool same = width == image.width && height == image.height;
    if (same && !writtenWhole(pixels, values, 0, image.pixelBytes())) memcpy(pixels.data, values, image.pixelBytes());
    stbi_image_free(values);
    return same ? true : fail(error, ReadFailure::damaged, "damaged: its header cannot be read");
}

// Run-length lines are independent, so bands of them are decoded at once, as many as there are
// cores, each as an image of its own: stb_image decodes a line at a time, with a call to ldexp
// a pixel. Small bands keep stb_image's images of them small.
constexpr int BAND_LINES = 64;

bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    const Mapped m(file);
    if (!m.bytes) return fail(error, ReadFailure::cannotOpen, "cannot be read: it cannot be mapped into memory");
    std::vector<size_t> starts;
    if (!linesFit(m, pixelsStart(m), static_cast<uint64_t>(image.width), static_cast<uint64_t>(image.height), starts, error))
        return false;
    if (starts.empty()) return decodeWhole(m, image, pixels, error);
    const int bands = (image.height + BAND_LINES - 1) / BAND_LINES;
    std::atomic<int> next{0};
    std::atomic<bool> refused{false};
    auto work = [&] {
        for (int b; (b = next++) < bands && !refused;) {
            const int first = b * BAND_LINES, last = std::min(image.height, first + BAND_LINES);
            if (!decodeBand(m, starts, image.width, first, last, pixels)) refused = true;
        }
    };
    std::vector<std::thread> helpers;
    for (int64_t t = 1; t < std::min<int64_t>({threadCount(), bands, 16}); t++) helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers) helper.join();
    return refused ? fail(error, ReadFailure::damaged, "damaged: its image data cannot be decoded") : true;
}

}  // namespace

const ImageReader hdrReader = {"Radiance HDR", matches, readHeaders, readPixels};

}  // namespace standin
