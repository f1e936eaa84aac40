// oiio_file.cpp: every format but OpenEXR through OpenImageIO: TIFF, PNG, JPEG, BMP, TGA,
// Radiance HDR, PNM and PFM, GIF, PSD, WebP, Cineon, JPEG 2000, HEIF and DDS. Its other readers
// are left out: movies and volumes are not images, camera raw files are not values as stored,
// and the readers of DPX, SGI and rarer formats (ICO, IFF, RLA, FITS, Softimage, Zfile, DICOM)
// are not safe on damaged files (the ICO reader corrupts the heap on a file cut short, the DPX
// reader takes gigabytes on a few damaged header bytes, the SGI reader aborts the process). The
// format is chosen by the file's first bytes (by its name's extension only for formats without
// a signature, such as TGA). The first subimage of a file is read; its first three channels are
// red, green and blue, and a file of one or two channels is grey. Integer samples are read as
// stored: 8- and 16-bit ones are kept so and divided by 2^n - 1 by the host as the plug-in reads
// them, others divided here into floats, so that they enter exactly as v / (2^n - 1); float and
// half samples are converted by OpenImageIO, which is exact.
//
// This file is built into standin-oiio.so, which tallomira-host loads only when it meets a file
// that is not OpenEXR: OpenImageIO and its many libraries take a third of a second to load.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "standin/images/embedded_icc.h"
#include "standin/images/image_files.h"

namespace standin {

namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The name under which the system keeps the open file: opening it opens that same file, even
// where the path the user gave now names another (or none), with a reading position of its own.
std::string openName(const SourceFile &file) { return "/proc/self/fd/" + std::to_string(file.fd); }

// The file as OpenImageIO reads it, through a proxy on a stream of its own.
struct Reader {
    FILE *stream = nullptr;
    std::unique_ptr<OIIO::Filesystem::IOFile> proxy;
    std::unique_ptr<ImageInput> in;
    ~Reader() {
        in.reset();
        proxy.reset();
        if (stream) fclose(stream);
    }
};

// The most a strip of a TIFF file may declare beyond the image's own lines.
constexpr uint64_t MAX_STRIP_BYTES = uint64_t{256} << 20;

// The OpenImageIO format of a file, by its signature.
std::string formatBySignature(const SourceFile &f) {
    const unsigned char *m = f.magic;
    auto starts = [&](const char *bytes, size_t n, size_t at = 0) { return f.size >= at + n && memcmp(m + at, bytes, n) == 0; };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (starts("\xff\xd8\xff", 3)) return "jpeg";
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return "tiff";
    if (starts("BM", 2)) return "bmp";
    if (starts("#?", 2)) return "hdr";
    if (m[0] == 'P' && f.size > 2 && strchr("123456fF", m[1]) && strchr(" \t\r\n#", m[2])) return "pnm";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "gif";
    if (starts("8BPS", 4)) return "psd";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "webp";
    if (starts("SDPX", 4) || starts("XPDS", 4)) return "dpx";
    if (starts("\x80\x2a\x5f\xd7", 4) || starts("\xd7\x5f\x2a\x80", 4)) return "cineon";
    if (starts("DDS ", 4)) return "dds";
    if (starts("\0\0\0\x0cjP  \r\n\x87\n", 12) || starts("\xff\x4f\xff\x51", 4)) return "jpeg2000";
    if (starts("\x01\xda", 2)) return "sgi";
    if (starts("ftyp", 4, 4)) return "heif";
    return "";
}

bool readable(const std::string &format) {
    for (const char *f : {"tiff", "png", "jpeg", "bmp", "targa", "hdr", "pnm", "gif", "psd", "webp", "cineon",
                          "jpeg2000", "heif", "dds"})
        if (format == f) return true;
    return false;
}

// The format by the name's extension, for formats without a signature.
std::string formatByExtension(const std::string &name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return "";
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    auto in = ImageInput::create(extension);
    OIIO::geterror();  // a name OpenImageIO does not know leaves an error behind
    if (!in) return "";
    const std::string format = in->format_name();
    return readable(format) ? format : "";
}

// OpenImageIO's words for a failure, in ours.
std::string failureOf(const std::string &text, bool opening) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    for (const char *word : {"end of file", "premature", "truncat", "eof", "short read", "hit end", "unexpected end"})
        if (lower.find(word) != std::string::npos) return "truncated: the file ends before its image data does";
    if (lower.find("unsupported") != std::string::npos || lower.find("not supported") != std::string::npos)
        return "not supported: a variant of its format that this tool does not read";
    if (opening) return "damaged: its header cannot be read";
    // Some readers say only that a read failed, whether the data ended or made no sense.
    if (lower.find("read error") != std::string::npos)
        return "damaged or truncated: its image data cannot be read in full";
    return "damaged: its image data cannot be decoded";
}

// OpenImageIO's libraries print some complaints to the standard error themselves (libpng's
// "libpng error: ..."); each failure is put in words here instead, so they are kept quiet.
class QuietStandardError {
public:
    QuietStandardError() {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, STDERR_FILENO), close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// A PNG's chunks must each end within the file, up to its closing IEND chunk: libpng takes the
// memory a chunk declares before reading it, so a few damaged bytes could otherwise take
// gigabytes; and OpenImageIO's reader leaks a little memory whenever libpng reads past the end.
bool pngChunksFit(const SourceFile &file, std::string &why) {
    for (uint64_t at = 8;;) {
        unsigned char header[8];
        if (at + 8 > file.size || readSource(file, header, 8, at) != 8)
            return why = "truncated: the file ends before its closing chunk (IEND)", false;
        const uint64_t length = uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 | header[3];
        if (length > 0x7fffffff) return why = "damaged: a chunk of it declares more than 2 GiB", false;
        if (at + 12 + length > file.size)
            return why = "truncated: a chunk of it runs " + std::to_string(at + 12 + length - file.size) +
                         " bytes past the end of the file",
                   false;
        if (memcmp(header + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
}

// OpenImageIO's GIF reader takes a canvas of the screen size the header declares, four bytes a
// pixel, as it opens the file, before anything checks that size; where the canvas's bytes
// overflow its int, it ends the process. So the screen is checked first.
bool gifScreenFits(const SourceFile &file, const ReadLimits &limits, std::string &why) {
    const int width = file.magic[6] | file.magic[7] << 8, height = file.magic[8] | file.magic[9] << 8;
    if (!withinLimit(width, height, limits, why)) return false;
    if (int64_t{width} * height * 4 > INT32_MAX)
        return why = "not supported: a GIF screen of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than OpenImageIO's GIF reader takes",
               false;
    return true;
}

// OpenImageIO's BMP reader fills in the image's size, depth and compression only from the
// information headers it knows (12 bytes: OS/2 1.x; 40, 52, 56, 108 and 124: Windows); from any
// other, such as OS/2 2.x's 16 or 64 bytes, it goes on with those fields never set. So the
// header's length is checked first.
bool bmpHeaderKnown(const SourceFile &file, std::string &why) {
    unsigned char length[4];
    if (file.size < 18 || readSource(file, length, 4, 14) != 4)
        return why = "truncated: the file ends before its BMP header does", false;
    const uint32_t bytes = length[0] | length[1] << 8 | length[2] << 16 | uint32_t{length[3]} << 24;
    for (uint32_t known : {12u, 40u, 52u, 56u, 108u, 124u})
        if (bytes == known) return true;
    if (bytes == 16 || bytes == 64) return why = "not supported: an OS/2 2.x BMP file", false;
    return why = "damaged or not supported: a BMP header of " + std::to_string(bytes) + " bytes", false;
}

// Opens the file with the format's reader; answers false with `why`.
bool openInput(const SourceFile &file, const std::string &format, Reader &reader, std::string &why) {
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // colours as stored, never multiplied by alpha
    reader.in = ImageInput::create(format, false, &config);
    if (!reader.in) {
        OIIO::geterror();
        return why = "not supported: this build of OpenImageIO has no " + format + " reader", false;
    }
    // A reader that takes no proxy opens the file by that same name itself.
    if (reader.in->supports("ioproxy")) {
        reader.stream = fopen(openName(file).c_str(), "rb");
        if (!reader.stream) return why = std::string("cannot be read: ") + strerror(errno), false;
        reader.proxy = std::make_unique<OIIO::Filesystem::IOFile>(reader.stream, OIIO::Filesystem::IOProxy::Read);
        reader.in->set_ioproxy(reader.proxy.get());
    }
    ImageSpec header;
    QuietStandardError quiet;
    if (!reader.in->open(openName(file), header, config)) return why = failureOf(reader.in->geterror(), true), false;
    return true;
}

// Divides the integer samples at the end of `rgb` by 2^n - 1 (or 2^(n-1) - 1, signed) into
// floats, from the first on: every float is written at or before the bytes of the samples not
// yet read, so the one buffer holds both. `channels` samples per pixel become three floats.
template <class T>
void expandSamples(std::vector<float> &rgb, size_t pixels, int channels) {
    const float top = static_cast<float>(std::numeric_limits<T>::max());
    unsigned char *bytes = reinterpret_cast<unsigned char *>(rgb.data());
    const size_t sampleCount = pixels * static_cast<size_t>(channels);
    const unsigned char *samples = bytes + rgb.size() * sizeof(float) - sampleCount * sizeof(T);
    for (size_t p = 0; p < pixels; p++) {
        float value[3];
        for (int c = 0; c < channels; c++) {
            T v;
            memcpy(&v, samples + (p * static_cast<size_t>(channels) + static_cast<size_t>(c)) * sizeof(T), sizeof v);
            value[c] = static_cast<float>(v) / top;
        }
        if (channels == 1) value[1] = value[2] = value[0];
        memcpy(bytes + p * 3 * sizeof(float), value, sizeof value);
    }
}

// Spreads the grey samples in the last third of `v` to R = G = B, from the first pixel on:
// each pixel's three values are written at or before the samples not yet read.
template <class T>
void spreadGrey(std::vector<T> &v, size_t pixels) {
    for (size_t p = 0; p < pixels; p++) {
        const T grey = v[2 * pixels + p];
        v[3 * p] = v[3 * p + 1] = v[3 * p + 2] = grey;
    }
}

// Reads the first `channels` channels of the image as `type` to `to`. A file of scanlines is
// read a band of lines at a time: asked for the whole image at once, OpenImageIO converts it
// through a copy of its own. Tiles, and a TIFF whose colour planes are stored apart (its strips
// of compressed planes are read in order only), are read whole.
bool readChannels(ImageInput *in, TypeDesc type, int channels, void *to) {
    const ImageSpec &header = in->spec();
    if (header.tile_width > 0 || header.get_string_attribute("planarconfig") == "separate")
        return in->read_image(0, 0, 0, channels, type, to);
    const size_t line = static_cast<size_t>(header.width) * static_cast<size_t>(channels) * type.size();
    constexpr int BAND = 64;
    for (int y = 0; y < header.height; y += BAND) {
        const int end = header.height - y < BAND ? header.height : y + BAND;
        unsigned char *band = static_cast<unsigned char *>(to) + static_cast<size_t>(y) * line;
        if (!in->read_scanlines(0, 0, header.y + y, header.y + end, 0, 0, channels, type, band)) return false;
    }
    return true;
}

// Reads the first three channels (or the first, grey) as samples of type T into `v`, which it
// sizes to three per pixel; grey is read into the last third and spread.
template <class T>
bool readSamples(ImageInput *in, TypeDesc type, size_t pixels, int channels, std::vector<T> &v) {
    v.resize(pixels * 3);
    T *at = channels == 1 ? v.data() + 2 * pixels : v.data();
    if (!readChannels(in, type, channels, at)) return false;
    if (channels == 1) spreadGrey(v, pixels);
    return true;
}

bool decode(const SourceFile &file, const std::string &format, DecodedImage &out, std::string &why) {
    Reader reader;
    if (!openInput(file, format, reader, why)) return false;
    ImageInput *in = reader.in.get();
    const ImageSpec &header = in->spec();
    const size_t pixels = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
    const int channels = header.nchannels >= 3 ? 3 : 1;
    const TypeDesc type = header.format;
    QuietStandardError quiet;
    bool read;
    if (type == TypeDesc::UINT8) {
        read = readSamples(in, type, pixels, channels, out.rgb8);  // the host divides by 255
    } else if (type == TypeDesc::UINT16) {
        read = readSamples(in, type, pixels, channels, out.rgb16);  // by 65535
    } else if (!type.is_floating_point() && type.size() <= 4) {
        out.rgb.resize(pixels * 3);
        unsigned char *end = reinterpret_cast<unsigned char *>(out.rgb.data()) + out.rgb.size() * sizeof(float);
        read = readChannels(in, type, channels, end - pixels * static_cast<size_t>(channels) * type.size());
        if (read) {
            switch (type.basetype) {
            case TypeDesc::INT8: expandSamples<int8_t>(out.rgb, pixels, channels); break;
            case TypeDesc::INT16: expandSamples<int16_t>(out.rgb, pixels, channels); break;
            case TypeDesc::UINT32: expandSamples<uint32_t>(out.rgb, pixels, channels); break;
            case TypeDesc::INT32: expandSamples<int32_t>(out.rgb, pixels, channels); break;
            default: read = false;
            }
        }
    } else {
        read = readSamples(in, TypeDesc::FLOAT, pixels, channels, out.rgb);  // float and half as stored
    }
    // A reader may fill in data missing at the end and only note it (JPEG does): that is a
    // failure too.
    const std::string error = in->geterror();
    if (!read || !error.empty()) {
        why = failureOf(error, false);
        out = DecodedImage();
        return false;
    }
    return true;
}

void setUpOnce() {
    static const bool done = [] {
        OIIO::attribute("threads", static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        OIIO::attribute("oiio:print_uncaught_errors", 0);  // every error is taken and put in words here
        return true;
    }();
    (void)done;
}

}  // namespace

bool listOiioImages(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                    std::string &why) {
    setUpOnce();
    std::string format = formatBySignature(*file);
    if (format.empty()) format = formatByExtension(file->name);
    if (format == "dpx")
        return why = "not supported: DPX files (OpenImageIO's DPX reader takes gigabytes of memory on a damaged one)", false;
    if (format == "sgi") return why = "not supported: SGI files (OpenImageIO's SGI reader aborts on a damaged one)", false;
    if (format.empty() || !readable(format))
        return why = "not an image file this tool reads (it reads OpenEXR, TIFF, PNG, JPEG, BMP, TGA, Radiance HDR, "
                     "PNM, GIF, PSD, WebP and the other formats of OpenImageIO)",
               false;
    if (format == "png" && (!pngChunksFit(*file, why) || !pngIccProfileFits(*file, why))) return false;
    if (format == "gif" && !gifScreenFits(*file, limits, why)) return false;
    if (format == "bmp" && !bmpHeaderKnown(*file, why)) return false;
    if (format == "jpeg" && !jpegIccProfileFits(*file, why)) return false;
    // A TGA colour map whose first entry is not entry 0 (bytes 3 and 4 of the header): this
    // OpenImageIO ignores the offset and shows the wrong colours, so such a file is refused.
    if (format == "targa" && file->magic[1] == 1 && (file->magic[3] | file->magic[4]) != 0)
        return why = "not supported: a TGA file whose colour map starts at an offset (its colours would be read wrong)",
               false;
    Reader reader;
    if (!openInput(*file, format, reader, why)) return false;
    const ImageSpec &header = reader.in->spec();
    if (header.depth > 1) return why = "not supported: a volume image (" + std::to_string(header.depth) + " deep)", false;
    if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0) return why = "damaged: it declares no pixels", false;
    if (!withinLimit(header.width, header.height, limits, why)) return false;
    // OpenImageIO's TIFF reader takes a buffer of a whole compressed strip as the file declares
    // it, even where the strip declares more lines than the image has (65286 lines of a 6-line
    // image took 3 GB): a strip longer than the image may not be larger than a limit.
    const int64_t stripLines = format == "tiff" ? header.get_int_attribute("tiff:RowsPerStrip", 0) : 0;
    if (stripLines > header.height && static_cast<uint64_t>(stripLines) * header.scanline_bytes(true) > MAX_STRIP_BYTES)
        return why = "damaged or not supported: it declares strips of " + std::to_string(stripLines) + " lines of " +
                     std::to_string(header.width) + " pixels in an image of " + std::to_string(header.height) + " lines",
               false;
    ImageEntry entry;
    entry.name = file->name;
    entry.width = header.width;
    entry.height = header.height;
    entry.decode = [file, format](DecodedImage &pixels, std::string &reason) { return decode(*file, format, pixels, reason); };
    entries.push_back(std::move(entry));
    return true;
}

}  // namespace standin

// The entry point that tallomira-host looks up when it loads this library.
extern "C" __attribute__((visibility("default"))) bool standinListWithOiio(
    const std::shared_ptr<standin::SourceFile> &file, const standin::ReadLimits &limits,
    std::vector<standin::ImageEntry> &entries, std::string &why) {
    return standin::listOiioImages(file, limits, entries, why);
}
