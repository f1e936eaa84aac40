// tiff_reader.cpp: TIFF files through libtiff, the format's reference library. The first image
// of a file is read, as OpenImageIO reads it:
//   - 8- and 16-bit integer samples as stored; 1, 2 and 4 bits widened to 8 (v x 255 / (2^n - 1))
//     and 10 to 15 bits to 16; 32-bit integers and signed ones as floats (v times 1 / the type's
//     largest), 16-bit floats as halves, 32-bit floats as stored, doubles rounded to floats;
//   - grey (one or two channels) as R = G = B, and min-is-white 8-bit grey inverted;
//   - a palette's colours as 8 bits (each 16-bit entry / 257);
//   - CMYK inks as (1 - C) x (1 - K) ... in floats, rounded to the sample's bits;
//   - YCbCr (but JPEG-compressed, which the JPEG codec turns into RGB), CIE L*a*b* and LogLuv
//     through libtiff's RGBA interface, as 8-bit RGB;
//   - strips and tiles, of contiguous or separate planes.
// Alpha and other extra samples are left out; a pixel of more than 16 samples is not read.
#include <string.h>
#include <tiffio.h>

#include <algorithm>
#include <limits>

#include "standin/images/embedded_icc.h"
#include "standin/images/image_reader.h"

namespace standin {

namespace {

// libtiff reading the one open file, noting a read past its end.
struct TiffSource {
    const SourceFile *file;
    uint64_t at = 0;
    bool pastTheEnd = false;
};

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size) {
    TiffSource *source = static_cast<TiffSource *>(handle);
    if (size <= 0) return 0;
    const size_t n = readSource(*source->file, buffer, static_cast<size_t>(size), source->at);
    source->at += n;
    if (n < static_cast<size_t>(size)) source->pastTheEnd = true;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void *, tmsize_t) { return -1; }
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    TiffSource *source = static_cast<TiffSource *>(handle);
    const uint64_t from = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->file->size : 0;
    source->at = from + offset;
    return source->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<TiffSource *>(handle)->file->size; }
int noMap(thandle_t, void **, toff_t *) { return 0; }
void noUnmap(thandle_t, void *, toff_t) {}

// libtiff's complaints are put in words here, by what happened.
void quietly() {
    static const bool once = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
    (void)once;
}

// What the header says of the first image, and how it is read.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, channels = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
    bool rgbaInterface = false;  // through libtiff's RGBA interface, as 8-bit RGB
    SampleType samples = SampleType::u8;
};

struct Tiff {
    TiffSource source;
    TIFF *tif = nullptr;
    explicit Tiff(const SourceFile &file) : source{&file} {
        quietly();
        tif = TIFFClientOpen(file.name.c_str(), "rm", &source, readProc, writeProc, seekProc, closeProc, sizeProc, noMap, noUnmap);
    }
    ~Tiff() {
        if (tif) TIFFClose(tif);
    }
    bool failure(ReadError &error, bool header) const {
        if (source.pastTheEnd) return fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does");
        return fail(error, ReadFailure::damaged, header ? "damaged: its header cannot be read" : "damaged: its image data cannot be decoded");
    }
};

constexpr uint16_t MOST_SAMPLES = 16;

bool layoutOf(TIFF *tif, Layout &l, ReadError &error) {
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkSet);
    l.photometric = l.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
    auto unsupported = [&](const std::string &what) { return fail(error, ReadFailure::notSupported, "not supported: " + what); };
    if (l.width == 0 || l.height == 0 || l.channels == 0) return fail(error, ReadFailure::damaged, "damaged: it declares no pixels");
    // Extra samples are decoded with the rest of a strip or tile and then left out: thousands of
    // them a pixel (a few bytes of header) would make one block gigabytes.
    if (l.channels > MOST_SAMPLES)
        return unsupported("a TIFF of " + std::to_string(l.channels) + " samples a pixel (this tool reads at most " +
                           std::to_string(MOST_SAMPLES) + ")");

    const bool jpeg = l.compression == COMPRESSION_JPEG || l.compression == COMPRESSION_OJPEG;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_RGB: break;
    case PHOTOMETRIC_PALETTE:
        if (l.bits > 8) return unsupported("a TIFF palette of " + std::to_string(l.bits) + "-bit indexes");
        break;
    case PHOTOMETRIC_SEPARATED:
        if (l.inkSet != INKSET_CMYK || l.channels != 4) return unsupported("a TIFF of inks other than CMYK");
        if (l.bits != 8 && l.bits != 16) return unsupported("a CMYK TIFF of other than 8- or 16-bit samples");
        break;
    case PHOTOMETRIC_YCBCR:
        if (jpeg && l.channels == 3) {
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // the codec gives RGB
            l.photometric = PHOTOMETRIC_RGB;
            break;
        }
        l.rgbaInterface = true;
        break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: l.rgbaInterface = true; break;
    default: return unsupported("a TIFF of photometric interpretation " + std::to_string(l.photometric));
    }
    if (jpeg && l.channels != 3) l.rgbaInterface = true;
    if (l.rgbaInterface) {
        char why[1024];
        if (!TIFFRGBAImageOK(tif, why)) return unsupported("a variant of TIFF that this tool does not read");
        l.samples = SampleType::u8;
        return true;
    }

    switch (l.format) {
    case SAMPLEFORMAT_UINT:
        if (l.bits <= 8) l.samples = SampleType::u8;
        else if (l.bits <= 16) l.samples = SampleType::u16;
        else if (l.bits == 32) l.samples = SampleType::f32;
        else return unsupported("a TIFF of " + std::to_string(l.bits) + "-bit samples");
        break;
    case SAMPLEFORMAT_INT:
        if (l.bits != 8 && l.bits != 16 && l.bits != 32) return unsupported("a TIFF of signed " + std::to_string(l.bits) + "-bit samples");
        l.samples = SampleType::f32;
        break;
    case SAMPLEFORMAT_IEEEFP:
        if (l.bits == 16) l.samples = SampleType::f16;
        else if (l.bits == 32 || l.bits == 64) l.samples = SampleType::f32;
        else return unsupported("a TIFF of " + std::to_string(l.bits) + "-bit floats");
        break;
    default: return unsupported("a TIFF of sample format " + std::to_string(l.format));
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) l.samples = SampleType::u8;
    return true;
}

// The bytes of one decoded strip or tile, all its samples and planes as stored; 0 when the
// header's blocks make no sense.
uint64_t blockBytes(TIFF *tif) {
    const tmsize_t n = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

bool matches(const SourceFile &file) {
    const unsigned char *m = file.magic;
    return file.size >= 4 && (memcmp(m, "II*\0", 4) == 0 || memcmp(m, "MM\0*", 4) == 0 || memcmp(m, "II+\0", 4) == 0 ||
                              memcmp(m, "MM\0+", 4) == 0);
}

bool readHeaders(const SourceFile &file, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    Tiff t(file);
    if (!t.tif) return t.failure(error, true);
    Layout l;
    if (!layoutOf(t.tif, l, error)) return false;
    if (!withinLimit(l.width, l.height, limits, error)) return false;
    uint32_t profileBytes = 0;
    const unsigned char *profile = nullptr;
    if (TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile && !iccProfileFits(profile, profileBytes))
        return fail(error, ReadFailure::damaged, "damaged: its embedded ICC colour profile is not valid");
    ImageHeader image;
    image.name = file.name;
    image.width = static_cast<int>(l.width);
    image.height = static_cast<int>(l.height);
    image.samples = l.samples;
    // The RGBA interface takes the whole image at 4 bytes a pixel; strips and tiles a block each.
    image.workBytes = l.rgbaInterface ? uint64_t{l.width} * l.height * 4 : blockBytes(t.tif);
    images.push_back(image);
    return true;
}

// Sample i of a decoded block of `bits`-bit big-endian packed samples (libtiff's order).
uint32_t packedSample(const unsigned char *block, uint64_t i, int bits) {
    uint64_t bit = i * static_cast<uint64_t>(bits);
    uint32_t v = 0;
    for (int k = 0; k < bits; k++, bit++) v = v << 1 | ((block[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
}

// Writes the values of one decoded block (a strip or a tile, of one plane or all) into the image.
struct Converter {
    const Layout &l;
    const ImageHeader &image;
    unsigned char *out;
    const uint16_t *palette[3] = {nullptr, nullptr, nullptr};

    // The value of sample `s` of a block as an unsigned integer of its bits, or as a double.
    double valueAt(const unsigned char *block, uint64_t s) const {
        switch (l.bits) {
        case 8: return l.format == SAMPLEFORMAT_INT ? double(int8_t(block[s])) : double(block[s]);
        case 16: {
            uint16_t v;
            memcpy(&v, block + 2 * s, 2);
            return l.format == SAMPLEFORMAT_INT ? double(int16_t(v)) : double(v);
        }
        case 32: {
            uint32_t v;
            memcpy(&v, block + 4 * s, 4);
            if (l.format == SAMPLEFORMAT_IEEEFP) {
                float f;
                memcpy(&f, &v, 4);
                return f;
            }
            return l.format == SAMPLEFORMAT_INT ? double(int32_t(v)) : double(v);
        }
        case 64: {
            double d;
            memcpy(&d, block + 8 * s, 8);
            return d;
        }
        default: return packedSample(block, s, l.bits);
        }
    }

    // Stores channel c (0..2) of pixel (x, y) from sample `s` of `block`.
    void store(const unsigned char *block, uint64_t s, size_t x, size_t y, int c) const {
        const size_t at = (y * static_cast<size_t>(image.width) + x) * 3 + static_cast<size_t>(c);
        switch (image.samples) {
        case SampleType::u8: {
            uint32_t v = l.bits == 8 ? block[s] : packedSample(block, s, l.bits);
            if (l.bits < 8) v = v * 0xff / ((1u << l.bits) - 1);
            if (l.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
            out[at] = static_cast<unsigned char>(v);
            break;
        }
        case SampleType::u16: {
            uint32_t v;
            if (l.bits == 16) {
                uint16_t w;
                memcpy(&w, block + 2 * s, 2);
                v = w;
            } else {
                v = packedSample(block, s, l.bits) * 0xffffu / ((1u << l.bits) - 1);
            }
            const uint16_t w = static_cast<uint16_t>(v);
            memcpy(out + 2 * at, &w, 2);
            break;
        }
        case SampleType::f16: memcpy(out + 2 * at, block + 2 * s, 2); break;
        case SampleType::f32: {
            // Integers as OpenImageIO turns them into floats: the float of v times that of
            // 1 / the type's largest.
            float f = static_cast<float>(valueAt(block, s));
            if (l.format == SAMPLEFORMAT_UINT) f *= 1.0f / 4294967295.0f;
            else if (l.format == SAMPLEFORMAT_INT) f *= 1.0f / (l.bits == 8 ? 127.0f : l.bits == 16 ? 32767.0f : 2147483647.0f);
            memcpy(out + 4 * at, &f, 4);
            break;
        }
        }
    }

    // A palette index's colours, or CMYK inks, into pixel (x, y) of an 8- or 16-bit image.
    void storePalette(uint32_t index, size_t x, size_t y) const {
        unsigned char *p = out + (y * static_cast<size_t>(image.width) + x) * 3;
        for (int c = 0; c < 3; c++) p[c] = static_cast<unsigned char>(palette[c][index] / 257);
    }
    template <class T>
    void storeInks(const T ink[4], size_t x, size_t y) const {
        const float top = static_cast<float>(std::numeric_limits<T>::max()), scale = 1.0f / top;
        T rgb[3];
        const float k = static_cast<float>(ink[3]) * scale;
        for (int c = 0; c < 3; c++) {
            const float v = (1.0f - static_cast<float>(ink[c]) * scale) * (1.0f - k) * top + 0.5f;
            rgb[c] = static_cast<T>(v < 0.0f ? 0.0f : v > top ? top : v);
        }
        memcpy(out + (y * static_cast<size_t>(image.width) + x) * 3 * sizeof(T), rgb, sizeof rgb);
    }

    // A block of `rows` x `columns` pixels at (x0, y0): of all channels, or of plane `plane`.
    void block(const unsigned char *data, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, int plane) const {
        const uint64_t perPixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.channels;
        // Rows of fewer than 8 bits a sample start on a whole byte.
        const uint64_t rowSamples = (uint64_t(columns) * perPixel * l.bits + 7) / 8 * 8 / l.bits;
        const bool grey = l.channels < 3 || l.photometric == PHOTOMETRIC_PALETTE;
        for (uint32_t r = 0; r < rows && y0 + r < l.height; r++)
            for (uint32_t col = 0; col < columns && x0 + col < l.width; col++) {
                const uint64_t s = r * rowSamples + col * perPixel;
                const size_t x = x0 + col, y = y0 + r;
                if (l.photometric == PHOTOMETRIC_PALETTE) {
                    storePalette(l.bits == 8 ? data[s] : packedSample(data, s, l.bits), x, y);
                } else if (l.photometric == PHOTOMETRIC_SEPARATED) {
                    if (l.bits == 8) storeInks(data + s, x, y);
                    else {
                        uint16_t ink[4];
                        memcpy(ink, data + 2 * s, sizeof ink);
                        storeInks(ink, x, y);
                    }
                } else if (l.planar == PLANARCONFIG_SEPARATE) {
                    if (grey) for (int c = 0; c < 3; c++) store(data, s, x, y, c);
                    else if (plane < 3) store(data, s, x, y, plane);
                } else {
                    for (int c = 0; c < 3; c++) store(data, s + (grey ? 0 : c), x, y, c);
                }
            }
    }
};

bool readRgba(Tiff &t, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    std::vector<uint32_t> rgba(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    if (!TIFFReadRGBAImageOriented(t.tif, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), rgba.data(),
                                   ORIENTATION_TOPLEFT, 0))
        return t.failure(error, false);
    unsigned char *out = static_cast<unsigned char *>(pixels.data);
    for (size_t i = 0; i < rgba.size(); i++) {
        out[3 * i] = static_cast<unsigned char>(TIFFGetR(rgba[i]));
        out[3 * i + 1] = static_cast<unsigned char>(TIFFGetG(rgba[i]));
        out[3 * i + 2] = static_cast<unsigned char>(TIFFGetB(rgba[i]));
    }
    return true;
}

bool readPixels(const SourceFile &file, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    Tiff t(file);
    if (!t.tif) return t.failure(error, false);
    Layout l;
    if (!layoutOf(t.tif, l, error)) return false;
    if (l.width != uint32_t(image.width) || l.height != uint32_t(image.height) || l.samples != image.samples)
        return fail(error, ReadFailure::damaged, "damaged: its header changed");
    if (l.rgbaInterface) return readRgba(t, image, pixels, error);

    Converter convert{l, image, static_cast<unsigned char *>(pixels.data)};
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(t.tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return fail(error, ReadFailure::damaged, "damaged: its palette is missing");
        convert.palette[0] = r, convert.palette[1] = g, convert.palette[2] = b;
    }
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.channels : 1;
    const bool tiled = TIFFIsTiled(t.tif);
    uint32_t columns = l.width, rows = 0;
    if (tiled) {
        TIFFGetField(t.tif, TIFFTAG_TILEWIDTH, &columns);
        TIFFGetField(t.tif, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(t.tif, TIFFTAG_ROWSPERSTRIP, &rows);
        rows = std::min(rows, l.height);
    }
    if (columns == 0 || rows == 0) return fail(error, ReadFailure::damaged, "damaged: its strips or tiles are not valid");
    const uint64_t bytes = blockBytes(t.tif);
    if (bytes == 0) return fail(error, ReadFailure::damaged, "damaged: its strips or tiles are not valid");
    std::vector<unsigned char> block(static_cast<size_t>(bytes));
    const tmsize_t blockSize = static_cast<tmsize_t>(bytes);
    for (int plane = 0; plane < planes; plane++)
        for (uint32_t y = 0; y < l.height; y += rows)
            for (uint32_t x = 0; x < l.width; x += columns) {
                const tmsize_t n = tiled ? TIFFReadEncodedTile(t.tif, TIFFComputeTile(t.tif, x, y, 0, uint16_t(plane)), block.data(), blockSize)
                                         : TIFFReadEncodedStrip(t.tif, TIFFComputeStrip(t.tif, y, uint16_t(plane)), block.data(), blockSize);
                if (n < 0) return t.failure(error, false);
                convert.block(block.data(), x, y, columns, rows, plane);
            }
    return true;
}

}  // namespace

const ImageReader tiffReader = {"TIFF", matches, readHeaders, readPixels};

}  // namespace standin
