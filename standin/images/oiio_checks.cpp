// oiio_checks.cpp: see oiio_checks.h.
#include "standin/images/oiio_checks.h"

#include <string.h>

#include <algorithm>

#include "standin/images/embedded_icc.h"

namespace standin {

namespace {

bool truncated(ReadError &error, const std::string &what) {
    return fail(error, ReadFailure::truncated, "truncated: the file ends before " + what);
}

// Reads `n` bytes at `at`, or answers false.
bool bytesAt(const SourceFile &file, uint64_t at, unsigned char *to, size_t n) {
    return at + n <= file.size && readSource(file, to, n, at) == n;
}

// OpenImageIO's GIF reader takes a canvas of the screen size the header declares, four bytes a
// pixel, as it opens the file; where the canvas's bytes overflow its int, it ends the process.
bool gifScreenFits(const SourceFile &file, const ReadLimits &limits, ReadError &error) {
    const int width = file.magic[6] | file.magic[7] << 8, height = file.magic[8] | file.magic[9] << 8;
    if (!withinLimit(width, height, limits, error)) return false;
    if (int64_t{width} * height * 4 > INT32_MAX)
        return fail(error, ReadFailure::notSupported,
                    "not supported: a GIF screen of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels, more than OpenImageIO's GIF reader takes");
    return true;
}

// OpenImageIO's BMP reader fills in the image's fields only from the information headers it
// knows (12 bytes: OS/2 1.x; 40, 52, 56, 108 and 124: Windows); from another it goes on with
// them unset. It reads 1, 4, 8, 16, 24 and 32 bits a pixel, and 32-bit pixels as blue, green,
// red and a fourth byte whatever the file's colour masks say, so only the usual masks are read.
bool bmpReadable(const SourceFile &file, ReadError &error) {
    unsigned char h[14 + 56];
    if (file.size < 18 || readSource(file, h, 4, 14) != 4) return truncated(error, "its BMP header does");
    const uint32_t bytes = static_cast<uint32_t>(littleEndian(h, 4));
    bool known = false;
    for (uint32_t k : {12u, 40u, 52u, 56u, 108u, 124u}) known = known || bytes == k;
    if (bytes == 16 || bytes == 64) return fail(error, ReadFailure::notSupported, "not supported: an OS/2 2.x BMP file");
    if (!known)
        return fail(error, ReadFailure::notSupported, "damaged or not supported: a BMP header of " + std::to_string(bytes) + " bytes");
    if (bytes == 12) return true;
    if (!bytesAt(file, 14, h, 40 + 12)) return truncated(error, "its BMP header does");
    const uint32_t bitsAPixel = static_cast<uint32_t>(littleEndian(h + 14, 2)), compression = static_cast<uint32_t>(littleEndian(h + 16, 4));
    if (bitsAPixel != 1 && bitsAPixel != 4 && bitsAPixel != 8 && bitsAPixel != 16 && bitsAPixel != 24 && bitsAPixel != 32)
        return fail(error, ReadFailure::notSupported, "not supported: a BMP of " + std::to_string(bitsAPixel) + " bits a pixel");
    // Run-length data of the wrong depth ends OpenImageIO's reader in a segmentation fault.
    if ((compression == 1 && bitsAPixel != 8) || (compression == 2 && bitsAPixel != 4))
        return fail(error, ReadFailure::damaged, "damaged: its BMP header declares run-length data of the wrong depth");
    const bool masked = compression == 3 || compression == 6;  // BI_BITFIELDS, BI_ALPHABITFIELDS
    // Where a 16-bit file leaves a colour's mask empty, it reads all three as 5-5-5.
    if (bitsAPixel == 16 && masked && (littleEndian(h + 40, 4) == 0 || littleEndian(h + 44, 4) == 0 || littleEndian(h + 48, 4) == 0))
        return fail(error, ReadFailure::notSupported,
                    "not supported: a 16-bit BMP that leaves a colour's mask empty (its colours would be read wrong)");
    if (bitsAPixel == 32 && masked &&
        (littleEndian(h + 40, 4) != 0x00ff0000 || littleEndian(h + 44, 4) != 0x0000ff00 || littleEndian(h + 48, 4) != 0x000000ff))
        return fail(error, ReadFailure::notSupported,
                    "not supported: a 32-bit BMP whose colour masks are not 8 bits each in the usual places (its colours "
                    "would be read wrong)");
    return true;
}

// A PSD file's sections each end within the file, the colour profile among its resources fits,
// and its layers are as many as their section can hold: OpenImageIO took the memory of 4 GiB of
// colour-mode data declared in a 38-byte file, and threw past every handler on a layer count.
bool psdSectionsFit(const SourceFile &file, ReadError &error) {
    unsigned char h[26];
    if (!bytesAt(file, 0, h, sizeof h)) return truncated(error, "its PSD header does");
    const uint64_t version = bigEndian(h + 4, 2);
    if (version != 1 && version != 2) return fail(error, ReadFailure::damaged, "damaged: its PSD header is not valid");
    uint64_t at = 26;
    unsigned char word[8];
    auto section = [&](int lengthBytes, uint64_t &start, uint64_t &length) {
        if (!bytesAt(file, at, word, static_cast<size_t>(lengthBytes))) return false;
        length = bigEndian(word, lengthBytes);
        start = at + static_cast<uint64_t>(lengthBytes);
        if (length > file.size - start) return false;
        at = start + length;
        return true;
    };
    uint64_t start = 0, length = 0;
    if (!section(4, start, length)) return truncated(error, "its colour-mode data does");
    if (!section(4, start, length)) return truncated(error, "its image resources do");
    // The resources: "8BIM", an id, a padded name, a length, padded data. 1039 is the ICC profile.
    for (uint64_t r = start, end = start + length; r + 12 <= end;) {
        unsigned char head[7];
        if (!bytesAt(file, r, head, 7) || memcmp(head, "8BIM", 4) != 0) return fail(error, ReadFailure::damaged, "damaged: its image resources are not valid");
        const uint64_t id = bigEndian(head + 4, 2), nameBytes = (1 + uint64_t{head[6]} + 1) & ~uint64_t{1};
        if (!bytesAt(file, r + 6 + nameBytes, word, 4)) return truncated(error, "its image resources do");
        const uint64_t dataLength = bigEndian(word, 4), data = r + 6 + nameBytes + 4;
        if (dataLength > end - std::min(end, data)) return fail(error, ReadFailure::damaged, "damaged: an image resource runs past its section");
        if (id == 1039) {
            std::vector<unsigned char> profile(static_cast<size_t>(dataLength));
            if (!bytesAt(file, data, profile.data(), profile.size()) || !iccProfileFits(profile.data(), profile.size()))
                return fail(error, ReadFailure::damaged, "damaged: its embedded ICC colour profile is not valid");
        }
        r = data + ((dataLength + 1) & ~uint64_t{1});
    }
    // Layers and masks: the section, then the layer information's length and its layer count.
    const int lengthBytes = version == 2 ? 8 : 4;
    if (!section(lengthBytes, start, length)) return truncated(error, "its layers do");
    if (length >= static_cast<uint64_t>(lengthBytes) + 2) {
        unsigned char info[10];
        if (!bytesAt(file, start, info, static_cast<size_t>(lengthBytes) + 2)) return truncated(error, "its layers do");
        const uint64_t infoLength = bigEndian(info, lengthBytes);
        const int64_t count = static_cast<int16_t>(bigEndian(info + lengthBytes, 2));
        constexpr uint64_t SMALLEST_LAYER = 16 + 2 + 4 + 4 + 4 + 4;  // bounds, channels, blend mode, extra data
        if (infoLength > length - static_cast<uint64_t>(lengthBytes) ||
            static_cast<uint64_t>(count < 0 ? -count : count) * SMALLEST_LAYER > infoLength)
            return fail(error, ReadFailure::damaged, "damaged: its layers are not valid");
    }
    return true;
}

// A JPEG 2000 file's colour profile (a 'colr' box of method 2 in its header box) must fit.
bool jp2ProfileFits(const SourceFile &file, ReadError &error) {
    auto boxes = [&](uint64_t from, uint64_t to, auto &&visit) {
        for (uint64_t at = from; at + 8 <= to;) {
            unsigned char head[16];
            if (!bytesAt(file, at, head, 8)) return true;
            uint64_t length = bigEndian(head, 4), headBytes = 8;
            if (length == 1) {
                if (!bytesAt(file, at + 8, head + 8, 8)) return true;
                length = bigEndian(head + 8, 8), headBytes = 16;
            }
            if (length == 0) length = to - at;
            if (length < headBytes || length > to - at) return true;  // OpenImageIO's own reader refuses what does not fit
            if (!visit(head + 4, at + headBytes, at + length)) return false;
            at += length;
        }
        return true;
    };
    return boxes(0, file.size, [&](const unsigned char *type, uint64_t start, uint64_t end) {
        if (memcmp(type, "jp2h", 4) != 0) return true;
        return boxes(start, end, [&](const unsigned char *inner, uint64_t from, uint64_t to) {
            unsigned char method;
            if (memcmp(inner, "colr", 4) != 0 || !bytesAt(file, from, &method, 1) || method != 2 || to - from < 3) return true;
            std::vector<unsigned char> profile(static_cast<size_t>(to - from - 3));
            if (bytesAt(file, from + 3, profile.data(), profile.size()) && iccProfileFits(profile.data(), profile.size()))
                return true;
            return fail(error, ReadFailure::damaged, "damaged: its embedded ICC colour profile is not valid");
        });
    });
}

// A Cineon file's header declares where its image data starts and how long its sections are;
// OpenImageIO's reader took the memory of a user-data length of 2 GB in a file of 2 KB. And it
// reads a file that ends early as zeros: the file must hold its samples, packed as densely as
// the format allows (their bits, and no more).
bool cineonSectionsFit(const SourceFile &file, const ReadLimits &limits, ReadError &error) {
    unsigned char h[196];
    if (!bytesAt(file, 0, h, sizeof h)) return truncated(error, "its Cineon header does");
    const bool big = h[0] == 0x80;
    auto word = [&](int at) { return big ? bigEndian(h + at, 4) : littleEndian(h + at, 4); };
    const uint64_t imageOffset = word(4), generic = word(8), industry = word(12), user = word(16);
    if (generic + industry + user > imageOffset || imageOffset > file.size)
        return fail(error, ReadFailure::damaged, "damaged: its Cineon header declares sections longer than the file");
    // The image information: the channel count at 193, then a description of 28 bytes a channel
    // from 196: its bits at 2, its width and height at 4 and 8.
    const int channels = h[193];
    if (channels < 1 || channels > 8) return fail(error, ReadFailure::damaged, "damaged: its Cineon header is not valid");
    unsigned char c[8 * 28];
    if (!bytesAt(file, 196, c, sizeof c)) return truncated(error, "its Cineon header does");
    uint64_t bytes = 0;
    for (int i = 0; i < channels; i++) {
        const unsigned char *d = c + 28 * i;
        const uint64_t bits = d[2], width = big ? bigEndian(d + 4, 4) : littleEndian(d + 4, 4),
                       height = big ? bigEndian(d + 8, 4) : littleEndian(d + 8, 4);
        if (width == 0 || height == 0 || bits == 0) return fail(error, ReadFailure::damaged, "damaged: its Cineon header is not valid");
        if (!withinLimit(static_cast<int64_t>(width), static_cast<int64_t>(height), limits, error)) return false;
        bytes += width * height * bits / 8;
    }
    if (bytes > file.size - imageOffset) return truncated(error, "its image data does");
    return true;
}

// A DDS file must hold the top level of its first image: OpenImageIO's reader takes the memory
// of a 16384 x 16384 image before it finds out that a 192-byte file does not. Its channels
// must have bits, or the reader never ends.
bool ddsHoldsItsImage(const SourceFile &file, const ReadLimits &limits, ReadError &error) {
    unsigned char h[128];
    if (!bytesAt(file, 0, h, sizeof h)) return truncated(error, "its DDS header does");
    const uint64_t height = littleEndian(h + 12, 4), width = littleEndian(h + 16, 4);
    const uint64_t formatFlags = littleEndian(h + 80, 4), bits = littleEndian(h + 88, 4);
    const std::string fourCC(reinterpret_cast<const char *>(h + 84), 4);
    if (!withinLimit(static_cast<int64_t>(width), static_cast<int64_t>(height), limits, error)) return false;
    uint64_t bytes = 0, header = 128;
    if (formatFlags & 0x4) {  // compressed: blocks of 4 x 4 pixels
        const uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
        if (fourCC == "DXT1" || fourCC == "ATI1" || fourCC == "BC4U" || fourCC == "BC4S") bytes = blocks * 8;
        else if (fourCC == "DXT2" || fourCC == "DXT4")  // premultiplied: this OpenImageIO divides by zero on them
            return fail(error, ReadFailure::notSupported,
                        "not supported: a DDS file compressed as DXT2 or DXT4 (OpenImageIO's DDS reader crashes on them)");
        else if (fourCC == "DXT3" || fourCC == "DXT5" || fourCC == "ATI2" || fourCC == "BC5U" || fourCC == "BC5S")
            bytes = blocks * 16;
        else if (fourCC == "DX10") header += 20;  // the format is in the extended header: left to the reader
    } else {
        // OpenImageIO scales each channel it reads by its mask's bits, and a mask of none never
        // ends. Which masks it reads depends on the flags (as measured on this OpenImageIO):
        // luminance reads red, alpha-only reads alpha, anything else red, green and blue; alpha
        // pixels flagged as well add alpha to luminance and the rest, and green to alpha-only.
        const uint64_t red = littleEndian(h + 92, 4), green = littleEndian(h + 96, 4), blue = littleEndian(h + 100, 4),
                       alpha = littleEndian(h + 104, 4);
        const bool alphaPixels = formatFlags & 0x1, alphaOnly = formatFlags & 0x2, luminance = formatFlags & 0x20000;
        const bool noBits = luminance   ? red == 0 || (alphaPixels && alpha == 0)
                            : alphaOnly ? alpha == 0 || (alphaPixels && green == 0)
                                        : red == 0 || green == 0 || blue == 0 || (alphaPixels && alpha == 0);
        if (noBits) return fail(error, ReadFailure::damaged, "damaged: its DDS pixel format gives a channel no bits");
        bytes = width * height * (bits / 8);
    }
    if (header + bytes > file.size || header > file.size) return truncated(error, "its image data does");
    return true;
}

// Skips the white space and comments of a PNM header; answers the next number, or -1.
int64_t pnmNumber(SourceBytes &bytes, uint64_t &at) {
    for (int c; (c = bytes.at(at)) >= 0; at++) {
        if (c == '#')
            while ((c = bytes.at(at)) >= 0 && c != '\n') at++;
        else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    }
    int64_t v = -1;
    for (int c; (c = bytes.at(at)) >= '0' && c <= '9' && v < (int64_t{1} << 40); at++) v = (v < 0 ? 0 : v * 10) + (c - '0');
    return v;
}

// A PNM or PFM file must hold the samples its header declares (at least a character each, for
// the text forms): OpenImageIO's reader takes a whole image's memory before it reads a sample.
bool pnmHoldsItsSamples(const SourceFile &file, const ReadLimits &limits, ReadError &error) {
    SourceBytes bytes(file);
    const int kind = file.magic[1];
    uint64_t at = 2;
    const int64_t width = pnmNumber(bytes, at), height = pnmNumber(bytes, at);
    if (width < 0 || height < 0) return fail(error, ReadFailure::damaged, "damaged: its PNM header is not valid");
    if (!withinLimit(width, height, limits, error)) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    uint64_t perPixel = 0;
    bool text = false;
    if (kind == 'f' || kind == 'F') {
        while (bytes.at(at) >= 0 && bytes.at(at) != '\n') at++;  // the scale
        perPixel = kind == 'F' ? 12 : 4;
    } else if (kind == '1' || kind == '4') {
        text = kind == '1';
        perPixel = 0;
    } else {
        const int64_t top = pnmNumber(bytes, at);
        if (top <= 0) return fail(error, ReadFailure::damaged, "damaged: its PNM header is not valid");
        const uint64_t channels = kind == '3' || kind == '6' ? 3 : 1;
        text = kind == '2' || kind == '3';
        perPixel = channels * (top > 255 ? 2 : 1);
    }
    at++;  // the one white-space character before the samples
    const uint64_t needed = kind == '4'   ? uint64_t(height) * ((uint64_t(width) + 7) / 8)
                            : kind == '1' ? pixels
                            : text        ? pixels * (perPixel >= 3 ? 3 : 1)
                                          : pixels * perPixel;
    if (at > file.size || needed > file.size - at) return truncated(error, "its image data does");
    return true;
}


}  // namespace

// A Radiance HDR file has at least four bytes a scan line (a pixel, or the head of a run).
bool radianceHoldsItsLines(const SourceFile &file, ReadError &error) {
    SourceBytes bytes(file);
    uint64_t at = 0;
    // The header ends at an empty line; the resolution line follows ("-Y 480 +X 640").
    for (int previous = 0, c; (c = bytes.at(at)) >= 0; previous = c, at++)
        if (c == '\n' && previous == '\n') break;
    at++;
    uint64_t lines = 0;
    for (int field = 0; field < 4 && bytes.at(at) >= 0; field++) {
        while (bytes.at(at) == ' ') at++;
        uint64_t v = 0;
        bool number = false;
        for (int c; (c = bytes.at(at)) >= '0' && c <= '9' && v < (uint64_t{1} << 40); at++) v = v * 10 + uint64_t(c - '0'), number = true;
        if (!number)
            while (bytes.at(at) >= 0 && bytes.at(at) != ' ' && bytes.at(at) != '\n') at++;
        if (field == 1) lines = v;
    }
    if (at > file.size || lines > (file.size - at) / 4) return truncated(error, "its image data does");
    return true;
}

std::string oiioFormatOf(const SourceFile &f) {
    const unsigned char *m = f.magic;
    auto starts = [&](const char *bytes, size_t n, size_t at = 0) { return f.size >= at + n && memcmp(m + at, bytes, n) == 0; };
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
    // TGA has no signature: its name's extension.
    const size_t dot = f.name.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : f.name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    if (extension == "tga" || extension == "tpic") return "targa";
    return "";
}

bool oiioChecksOn = true;

bool oiioChecksPass(const SourceFile &file, const std::string &format, const ReadLimits &limits, ReadError &error) {
    if (!oiioChecksOn) return true;
    if (format == "dpx")
        return fail(error, ReadFailure::notSupported,
                    "not supported: DPX files (OpenImageIO's DPX reader takes gigabytes of memory on a damaged one)");
    if (format == "sgi")
        return fail(error, ReadFailure::notSupported, "not supported: SGI files (OpenImageIO's SGI reader aborts on a damaged one)");
    if (format == "heif")
        return fail(error, ReadFailure::notSupported,
                    "not supported: HEIF files (OpenImageIO's HEIF reader reads past its buffers on a damaged one)");
    if (format == "gif") return gifScreenFits(file, limits, error);
    if (format == "bmp") return bmpReadable(file, error);
    if (format == "psd") return psdSectionsFit(file, error);
    if (format == "jpeg2000") return jp2ProfileFits(file, error);
    if (format == "cineon") return cineonSectionsFit(file, limits, error);
    if (format == "dds") return ddsHoldsItsImage(file, limits, error);
    if (format == "pnm") return pnmHoldsItsSamples(file, limits, error);
    if (format == "hdr") return radianceHoldsItsLines(file, error);
    // A TGA colour map whose first entry is not entry 0 (bytes 3 and 4 of the header): this
    // OpenImageIO ignores the offset and shows the wrong colours.
    if (format == "targa" && file.magic[1] == 1 && (file.magic[3] | file.magic[4]) != 0)
        return fail(error, ReadFailure::notSupported,
                    "not supported: a TGA file whose colour map starts at an offset (its colours would be read wrong)");
    return true;
}

}  // namespace standin
