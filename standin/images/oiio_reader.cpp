// oiio_reader.cpp: every format without a reader of its own, through OpenImageIO: BMP, TGA,
// Radiance HDR, PNM and PFM, GIF, PSD, WebP, Cineon, JPEG 2000, HEIF and DDS. (Its other readers
// are left out: movies and volumes are not images, camera raw files are not values as stored,
// and the readers of DPX, SGI and rarer formats are not safe on damaged files.) A file has passed
// oiio_checks before it comes here. The first subimage is read; its first three channels are
// red, green and blue, and a file of one or two channels is grey. 8- and 16-bit samples are kept
// so, half ones too, other integers divided into floats as v / (2^n - 1) (signed: 2^(n-1) - 1),
// float ones as stored.
//
// Built into standin-oiio.so, which the reader process loads only for these formats.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "standin/images/oiio_entry.h"

namespace standin {

namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The one open file as OpenImageIO reads it, noting a read that runs past its end, so that a
// failure is told to be a truncation without reading the library's words.
class SourceProxy : public OIIO::Filesystem::IOProxy {
public:
    explicit SourceProxy(const SourceFile &file) : IOProxy(file.name, Read), file_(file) {}
    const char *proxytype() const override { return "standin"; }
    // Some readers take a few bytes at a time (Radiance HDR's run lengths): they are served from
    // a block read ahead, since a system call for each cost a third of such a file's time.
    size_t read(void *buffer, size_t size) override {
        if (size >= BLOCK / 4 || m_pos < 0) {
            const size_t n = pread(buffer, size, m_pos);
            m_pos += static_cast<int64_t>(n);
            return n;
        }
        const uint64_t at = static_cast<uint64_t>(m_pos);
        if (at < blockStart_ || at + size > blockStart_ + blockBytes_) {
            blockStart_ = at;
            blockBytes_ = readSource(file_, block_.data(), BLOCK, at);
        }
        const size_t n = std::min<size_t>(size, blockStart_ + blockBytes_ - at);
        memcpy(buffer, block_.data() + (at - blockStart_), n);
        if (n < size) pastTheEnd = true;
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pread(void *buffer, size_t size, int64_t offset) override {
        const size_t n = offset < 0 ? 0 : readSource(file_, buffer, size, static_cast<uint64_t>(offset));
        if (n < size) pastTheEnd = true;
        return n;
    }
    size_t size() const override { return static_cast<size_t>(file_.size); }
    std::atomic<bool> pastTheEnd{false};

private:
    static constexpr size_t BLOCK = 256 << 10;
    const SourceFile &file_;
    std::vector<unsigned char> block_ = std::vector<unsigned char>(BLOCK);
    uint64_t blockStart_ = 0;
    size_t blockBytes_ = 0;
};

// The name under which the system keeps the open file, for a reader that takes no proxy: it
// opens that same file, even where the path the user gave now names another.
std::string openName(const SourceFile &file) { return "/proc/self/fd/" + std::to_string(file.fd); }

struct Reader {
    std::unique_ptr<SourceProxy> proxy;
    std::unique_ptr<ImageInput> in;
    bool pastTheEnd() const { return proxy && proxy->pastTheEnd; }
};

void setUpOnce() {
    static const bool done = [] {
        OIIO::attribute("threads", static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        OIIO::attribute("oiio:print_uncaught_errors", 0);  // every failure is taken and put in words here
        return true;
    }();
    (void)done;
}

bool openInput(const SourceFile &file, const std::string &format, Reader &reader, ReadError &error) {
    setUpOnce();
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // colours as stored, never multiplied by alpha
    reader.in = ImageInput::create(format, false, &config);
    if (!reader.in) {
        OIIO::geterror();
        return fail(error, ReadFailure::notSupported, "not supported: this build of OpenImageIO has no " + format + " reader");
    }
    if (reader.in->supports("ioproxy")) {
        reader.proxy = std::make_unique<SourceProxy>(file);
        reader.in->set_ioproxy(reader.proxy.get());
    }
    ImageSpec header;
    if (!reader.in->open(openName(file), header, config)) {
        reader.in->geterror();
        if (reader.pastTheEnd()) return fail(error, ReadFailure::truncated, "truncated: the file ends before its header does");
        return fail(error, ReadFailure::damaged, "damaged: its header cannot be read");
    }
    return true;
}

// The lines OpenImageIO reads at a time when it converts them (its "read_chunk").
constexpr uint64_t READ_CHUNK_LINES = 256;

SampleType samplesOf(TypeDesc type) {
    if (type == TypeDesc::UINT8) return SampleType::u8;
    if (type == TypeDesc::UINT16) return SampleType::u16;
    if (type == TypeDesc::HALF) return SampleType::f16;
    return SampleType::f32;
}

// Reads the first `channels` channels as `type` to `to`. A file of scanlines is read a band of
// lines at a time: asked for the whole image at once, OpenImageIO converts it through a copy of
// its own. Tiles are read whole.
bool readChannels(ImageInput *in, TypeDesc type, int channels, void *to) {
    const ImageSpec &header = in->spec();
    if (header.tile_width > 0) return in->read_image(0, 0, 0, channels, type, to);
    const size_t line = static_cast<size_t>(header.width) * static_cast<size_t>(channels) * type.size();
    constexpr int BAND = 64;
    for (int y = 0; y < header.height; y += BAND) {
        const int end = header.height - y < BAND ? header.height : y + BAND;
        unsigned char *band = static_cast<unsigned char *>(to) + static_cast<size_t>(y) * line;
        if (!in->read_scanlines(0, 0, header.y + y, header.y + end, 0, 0, channels, type, band)) return false;
    }
    return true;
}

// Spreads grey samples (one a pixel, at the buffer's start) to R = G = B, from the last pixel
// back: each pixel's three values are written at or after the samples not yet read.
template <class T>
void spreadGrey(T *v, size_t pixels) {
    for (size_t p = pixels; p-- > 0;) {
        const T grey = v[p];
        v[3 * p] = v[3 * p + 1] = v[3 * p + 2] = grey;
    }
}

// Integers other than 8 and 16 bits into floats as OpenImageIO converts them (v times the float
// of 1 / the type's largest), in place from the last pixel back: the floats are as wide as the
// widest integers, and of the same count of channels.
template <class T>
void integersToFloats(void *data, size_t values) {
    const float scale = 1.0f / static_cast<float>(std::numeric_limits<T>::max());
    const T *in = static_cast<const T *>(data);
    float *out = static_cast<float *>(data);
    for (size_t i = values; i-- > 0;) {
        T v;
        memcpy(&v, in + i, sizeof v);
        out[i] = static_cast<float>(v) * scale;
    }
}

bool headers(const SourceFile &file, const std::string &format, const ReadLimits &limits, std::vector<ImageHeader> &images,
             ReadError &error) {
    Reader reader;
    try {
        if (!openInput(file, format, reader, error)) return false;
        const ImageSpec &header = reader.in->spec();
        if (header.depth > 1)
            return fail(error, ReadFailure::notSupported, "not supported: a volume image (" + std::to_string(header.depth) + " deep)");
        if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0)
            return fail(error, ReadFailure::damaged, "damaged: it declares no pixels");
        if (!withinLimit(header.width, header.height, limits, error)) return false;
        ImageHeader image;
        image.name = file.name;
        image.width = header.width;
        image.height = header.height;
        image.samples = samplesOf(header.format);
        // Many of its readers decode a whole image of their own first, and reading lines it keeps
        // a buffer of 256 of them, however few the image has (a wide strip's buffer dwarfs it).
        const uint64_t line = uint64_t(header.width) * uint64_t(header.nchannels) * std::max<uint64_t>(4, header.format.size());
        image.workBytes = line * (uint64_t(header.height) + READ_CHUNK_LINES);
        images.push_back(image);
        return true;
    } catch (const std::bad_alloc &) {
        return fail(error, ReadFailure::tooLarge, "too large: its header declares more than there is memory for");
    } catch (const std::exception &) {
        return fail(error, ReadFailure::damaged, "damaged: its header cannot be read");
    }
}

bool pixels(const SourceFile &file, const std::string &format, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    Reader reader;
    try {
        if (!openInput(file, format, reader, error)) return false;
        ImageInput *in = reader.in.get();
        const ImageSpec &header = in->spec();
        if (header.width != image.width || header.height != image.height || samplesOf(header.format) != image.samples)
            return fail(error, ReadFailure::damaged, "damaged: its header changed");
        const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
        const int channels = header.nchannels >= 3 ? 3 : 1;
        const TypeDesc type = header.format;
        const bool wide = image.samples == SampleType::f32 && type != TypeDesc::FLOAT && type != TypeDesc::DOUBLE &&
                          !type.is_floating_point();
        bool read;
        if (image.samples == SampleType::f32 && type.is_floating_point()) {
            read = readChannels(in, TypeDesc::FLOAT, channels, pixels.data);  // float and double as floats
        } else if (wide && type.size() <= 4) {
            read = readChannels(in, type, channels, pixels.data);  // integers of their own width, then floats
            if (read) {
                const size_t values = count * static_cast<size_t>(channels);
                switch (type.basetype) {
                case TypeDesc::INT8: integersToFloats<int8_t>(pixels.data, values); break;
                case TypeDesc::INT16: integersToFloats<int16_t>(pixels.data, values); break;
                case TypeDesc::UINT32: integersToFloats<uint32_t>(pixels.data, values); break;
                case TypeDesc::INT32: integersToFloats<int32_t>(pixels.data, values); break;
                default: return fail(error, ReadFailure::notSupported, "not supported: its samples' type");
                }
            }
        } else if (wide) {
            return fail(error, ReadFailure::notSupported, "not supported: its samples' type");
        } else {
            read = readChannels(in, type, channels, pixels.data);
        }
        // A reader may fill in data missing at the end and only note it: that is a failure too.
        const bool complained = in->has_error();
        in->geterror();
        if (!read || complained) {
            if (reader.pastTheEnd()) return fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does");
            return fail(error, ReadFailure::damaged, reader.proxy ? "damaged: its image data cannot be decoded"
                                                                  : "damaged or truncated: its image data cannot be read in full");
        }
        if (channels == 1) {
            switch (image.samples) {
            case SampleType::u8: spreadGrey(static_cast<uint8_t *>(pixels.data), count); break;
            case SampleType::u16:
            case SampleType::f16: spreadGrey(static_cast<uint16_t *>(pixels.data), count); break;
            case SampleType::f32: spreadGrey(static_cast<float *>(pixels.data), count); break;
            }
        }
        return true;
    } catch (const std::bad_alloc &) {
        return fail(error, ReadFailure::tooLarge, "too large: its image takes more than there is memory for");
    } catch (const std::exception &) {
        return fail(error, ReadFailure::damaged, "damaged: its image data cannot be decoded");
    }
}

}  // namespace

}  // namespace standin

// What the reader looks up when it loads this library, or links.
extern "C" __attribute__((visibility("default"))) const standin::OiioEntryPoints standinOiioEntryPoints = {
    standin::headers, standin::pixels};
