// jpeg_reader.cpp: JPEG files through libjpeg-turbo, the format's reference library.
//
// 8-bit samples as decoded to RGB (grey spread to R = G = B); a CMYK or YCCK file's inks are
// turned into RGB as OpenImageIO does (R = C x K of the stored, inverted, inks). A file that
// ends early, or that the library has to warn of (corrupt data it would skip or make up), is an
// error at once: nothing is padded. 12-bit files are not read.
//
// The library's memory is bounded by what the image needs: the coefficients of a progressive
// file (its every scan must be read before any line comes out) and little else.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "standin/images/embedded_icc.h"
#include "standin/images/image_reader.h"

namespace standin {

namespace {

constexpr size_t BLOCK = 1 << 16;  // bytes handed to the library at a time
constexpr long BASE_MEMORY = 64L << 20;  // the library's own tables and row buffers, beside the coefficients

// The library's errors end in a longjmp back to the reading function, what happened noted here.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf back;
    bool pastTheEnd = false;
    bool precision = false;  // the samples are not of 8 bits
    int warnings = 0;
};

void errorExit(j_common_ptr cinfo) {
    JpegError *error = reinterpret_cast<JpegError *>(cinfo->err);
    if (error->manager.msg_code == JERR_BAD_PRECISION) error->precision = true;
    longjmp(error->back, 1);
}
void outputMessage(j_common_ptr) {}
// A warning is of corrupt data the library would skip or make up: the file is damaged, and
// reading stops at once, before the library fills in (and takes the memory of) what is missing.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    JpegError *error = reinterpret_cast<JpegError *>(cinfo->err);
    error->warnings++;
    longjmp(error->back, 1);
}

// The one open file as the library's source, a block at a time; its end is an error, never the
// fake end-of-image marker the library's own sources insert.
struct JpegSource {
    jpeg_source_mgr manager;
    const SourceFile *file;
    uint64_t at = 0;
    std::vector<unsigned char> block;
};

void initSource(j_decompress_ptr) {}
boolean fillInput(j_decompress_ptr cinfo) {
    JpegSource *source = reinterpret_cast<JpegSource *>(cinfo->src);
    const size_t n = readSource(*source->file, source->block.data(), source->block.size(), source->at);
    if (n == 0) {
        reinterpret_cast<JpegError *>(cinfo->err)->pastTheEnd = true;
        errorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    source->at += n;
    source->manager.next_input_byte = source->block.data();
    source->manager.bytes_in_buffer = n;
    return TRUE;
}
void skipInput(j_decompress_ptr cinfo, long count) {
    JpegSource *source = reinterpret_cast<JpegSource *>(cinfo->src);
    if (count <= 0) return;
    const size_t skip = static_cast<size_t>(count);
    if (skip <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += skip;
        source->manager.bytes_in_buffer -= skip;
        return;
    }
    source->at += skip - source->manager.bytes_in_buffer;
    source->manager.bytes_in_buffer = 0;
}
void termSource(j_decompress_ptr) {}

// A decompression of the file, ended whatever way it ends.
struct Jpeg {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    explicit Jpeg(const SourceFile &file) {
        cinfo.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = errorExit;
        error.manager.output_message = outputMessage;
        error.manager.emit_message = emitMessage;
        jpeg_create_decompress(&cinfo);
        source.file = &file;
        source.block.resize(BLOCK);
        source.manager.init_source = initSource;
        source.manager.fill_input_buffer = fillInput;
        source.manager.skip_input_data = skipInput;
        source.manager.resync_to_restart = jpeg_resync_to_restart;
        source.manager.term_source = termSource;
        source.manager.next_input_byte = nullptr;
        source.manager.bytes_in_buffer = 0;
        cinfo.src = &source.manager;
    }
    ~Jpeg() { jpeg_destroy_decompress(&cinfo); }
    bool failure(ReadError &e, bool header) const {
        if (error.precision) return fail(e, ReadFailure::notSupported, "not supported: a JPEG of other than 8-bit samples");
        if (error.pastTheEnd) return fail(e, ReadFailure::truncated, "truncated: the file ends before its image data does");
        return fail(e, ReadFailure::damaged, header ? "damaged: its header cannot be read" : "damaged: its image data cannot be decoded");
    }
};

// The coefficients a progressive file keeps whole: 64 of 2 bytes a block of each component.
uint64_t coefficientBytes(const jpeg_decompress_struct &cinfo) {
    if (!cinfo.progressive_mode) return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; c++) {
        const jpeg_component_info &comp = cinfo.comp_info[c];
        const uint64_t across = (uint64_t(cinfo.image_width) * comp.h_samp_factor + 8 * cinfo.max_h_samp_factor - 1) /
                                (8 * uint64_t(cinfo.max_h_samp_factor)) + comp.h_samp_factor;
        const uint64_t down = (uint64_t(cinfo.image_height) * comp.v_samp_factor + 8 * cinfo.max_v_samp_factor - 1) /
                              (8 * uint64_t(cinfo.max_v_samp_factor)) + comp.v_samp_factor;
        bytes += across * down * 64 * 2;
    }
    return bytes;
}

bool matches(const SourceFile &file) { return file.size >= 3 && memcmp(file.magic, "\xff\xd8\xff", 3) == 0; }

bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    std::string why;
    if (!jpegIccProfileFits(file, why)) return fail(error, ReadFailure::damaged, why);
    Jpeg j(file);
    if (setjmp(j.error.back)) return j.failure(error, true);
    jpeg_read_header(&j.cinfo, TRUE);
    if (!withinLimit(j.cinfo.image_width, j.cinfo.image_height, limits, error)) return false;
    ImageHeader image;
    image.name = file.name;
    image.width = static_cast<int>(j.cinfo.image_width);
    image.height = static_cast<int>(j.cinfo.image_height);
    image.samples = SampleType::u8;
    image.workBytes = coefficientBytes(j.cinfo) + BASE_MEMORY;
    images.push_back(image);
    return true;
}

// OpenImageIO's turn of CMYK into RGB: the stored inks are 1 - ink, so R = C x K, in floats of
// v x (1 / 255), rounded half up to 8 bits.
unsigned char inkProduct(unsigned char ink, unsigned char black) {
    const float scale = 1.0f / 255.0f;
    const float product = (static_cast<float>(ink) * scale) * (static_cast<float>(black) * scale);
    const float v = product * 255.0f + 0.5f;
    return static_cast<unsigned char>(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v);
}

bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    Jpeg j(file);
    std::vector<unsigned char> inks;
    if (setjmp(j.error.back)) return j.failure(error, false);
    jpeg_read_header(&j.cinfo, TRUE);
    if (j.cinfo.image_width != JDIMENSION(image.width) || j.cinfo.image_height != JDIMENSION(image.height))
        return fail(error, ReadFailure::damaged, "damaged: its header changed");
    j.cinfo.mem->max_memory_to_use = static_cast<long>(image.workBytes);  // beyond it the library fails, not the process
    const bool cmyk = j.cinfo.jpeg_color_space == JCS_CMYK || j.cinfo.jpeg_color_space == JCS_YCCK;
    j.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&j.cinfo);
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    if (cmyk) inks.resize(static_cast<size_t>(image.width) * 4);
    while (j.cinfo.output_scanline < j.cinfo.output_height) {
        unsigned char *row = static_cast<unsigned char *>(pixels.data) + j.cinfo.output_scanline * rowBytes;
        JSAMPROW into = cmyk ? inks.data() : row;
        if (jpeg_read_scanlines(&j.cinfo, &into, 1) != 1) return fail(error, ReadFailure::damaged, "damaged: its image data cannot be decoded");
        if (cmyk)
            for (size_t x = 0; x < static_cast<size_t>(image.width); x++)
                for (int c = 0; c < 3; c++) row[3 * x + c] = inkProduct(inks[4 * x + c], inks[4 * x + 3]);
    }
    jpeg_finish_decompress(&j.cinfo);
    return true;
}

}  // namespace

const ImageReader jpegReader = {"JPEG", matches, readHeaders, readPixels};

}  // namespace standin
