// png_reader.cpp: PNG files through libpng, the format's reference library.
//
// Samples as stored: 8- and 16-bit kept so, grey of 1, 2 or 4 bits widened to 8 (v x 255 /
// (2^n - 1)), a palette's colours as its 8-bit entries; grey is spread to R = G = B, alpha
// (and a tRNS chunk) left out, and no gamma or colour profile applied. libpng writes the rows
// straight into the caller's buffer, every pass of an interlaced file included.
//
// Before libpng sees a file, every chunk must end within it, up to the closing IEND (libpng
// takes the memory a chunk declares before reading it), and an embedded colour profile must fit.
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include "standin/images/embedded_icc.h"
#include "standin/images/image_reader.h"

namespace standin {

namespace {

// A chunk declaring more than this is damaged: PNG chunks are at most 2^31 - 1 bytes.
constexpr uint64_t MAX_CHUNK_BYTES = 0x7fffffff;

bool chunksFit(const SourceFile &file, ReadError &error) {
    for (uint64_t at = 8;;) {
        unsigned char header[8];
        if (at + 8 > file.size || readSource(file, header, 8, at) != 8)
            return fail(error, ReadFailure::truncated, "truncated: the file ends before its closing chunk (IEND)");
        const uint64_t length = bigEndian(header, 4);
        if (length > MAX_CHUNK_BYTES) return fail(error, ReadFailure::damaged, "damaged: a chunk of it declares more than 2 GiB");
        if (at + 12 + length > file.size)
            return fail(error, ReadFailure::truncated,
                        "truncated: a chunk of it runs " + std::to_string(at + 12 + length - file.size) +
                            " bytes past the end of the file");
        if (memcmp(header + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
}

// libpng reading the one open file; its errors end in a longjmp back to the reading function,
// with what happened noted here rather than in libpng's words.
struct PngSource {
    const SourceFile *file;
    uint64_t at = 0;
    bool pastTheEnd = false;
};

void readBytes(png_structp png, png_bytep data, size_t length) {
    PngSource *source = static_cast<PngSource *>(png_get_io_ptr(png));
    const size_t n = readSource(*source->file, data, length, source->at);
    source->at += n;
    if (n != length) {
        source->pastTheEnd = true;
        png_error(png, "the file ends early");
    }
}

void quiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// A libpng reading, closed whatever way it ends.
struct Png {
    PngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit Png(const SourceFile &file) : source{&file} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, quietWarning);
        if (png) info = png_create_info_struct(png);
        if (info) {
            png_set_read_fn(png, &source, readBytes);
            png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // the size limit is ours
        }
    }
    ~Png() { png_destroy_read_struct(&png, &info, nullptr); }
    bool failure(ReadError &error, bool header) const {
        if (source.pastTheEnd) return fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does");
        return fail(error, ReadFailure::damaged, header ? "damaged: its header cannot be read" : "damaged: its image data cannot be decoded");
    }
};

bool matches(const SourceFile &file) { return file.size >= 8 && memcmp(file.magic, "\x89PNG\r\n\x1a\n", 8) == 0; }

bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    if (!chunksFit(file, error)) return false;
    std::string why;
    if (!pngIccProfileFits(file, why)) return fail(error, ReadFailure::damaged, why);
    Png p(file);
    if (!p.info) return fail(error, ReadFailure::tooLarge, "too large: no memory to read it");
    if (setjmp(png_jmpbuf(p.png))) return p.failure(error, true);
    png_read_info(p.png, p.info);
    const png_uint_32 width = png_get_image_width(p.png, p.info), height = png_get_image_height(p.png, p.info);
    if (!withinLimit(width, height, limits, error)) return false;
    ImageHeader image;
    image.name = file.name;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.samples = png_get_bit_depth(p.png, p.info) == 16 ? SampleType::u16 : SampleType::u8;
    images.push_back(image);
    return true;
}

bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    Png p(file);
    if (!p.info) return fail(error, ReadFailure::tooLarge, "too large: no memory to read it");
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(p.png))) return p.failure(error, false);
    png_read_info(p.png, p.info);
    if (png_get_image_width(p.png, p.info) != png_uint_32(image.width) || png_get_image_height(p.png, p.info) != png_uint_32(image.height) ||
        (png_get_bit_depth(p.png, p.info) == 16) != (image.samples == SampleType::u16))
        return fail(error, ReadFailure::damaged, "damaged: its header changed");
    const int type = png_get_color_type(p.png, p.info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p.png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(p.png, p.info) < 8) png_set_expand_gray_1_2_4_to_8(p.png);
    // Expanding a palette turns its tRNS chunk into alpha as well.
    if ((type & PNG_COLOR_MASK_ALPHA) || (type == PNG_COLOR_TYPE_PALETTE && png_get_valid(p.png, p.info, PNG_INFO_tRNS)))
        png_set_strip_alpha(p.png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(p.png);
    if (image.samples == SampleType::u16) png_set_swap(p.png);  // to this machine's order
    png_set_interlace_handling(p.png);
    png_read_update_info(p.png, p.info);
    const size_t rowBytes = static_cast<size_t>(image.width) * 3 * bytesOf(image.samples);
    if (png_get_rowbytes(p.png, p.info) != rowBytes) return fail(error, ReadFailure::notSupported, "not supported: a variant of PNG this tool does not read");
    rows.resize(static_cast<size_t>(image.height));
    for (size_t y = 0; y < rows.size(); y++) rows[y] = static_cast<png_bytep>(pixels.data) + y * rowBytes;
    png_read_image(p.png, rows.data());
    png_read_end(p.png, nullptr);  // the chunks after the image data must be whole and sound too
    return true;
}

}  // namespace

const ImageReader pngReader = {"PNG", matches, readHeaders, readPixels};

}  // namespace standin
