// exr_reader.cpp: OpenEXR files through the OpenEXR library.
//
// Every part, and every layer of a part (the channel-name prefix before the last dot; the
// unprefixed channels are the default layer), that holds R, G, B or Y is an image of its own.
// A layer whose colour channels are all half is kept as half, any other as float; a missing
// channel reads 0, and a Y layer alone is grey. Y with RY and BY (luminance/chroma, often
// subsampled) is converted by the library's own RGBA interface. Tiled, mip-mapped and rip-mapped
// parts give their full-resolution level. Deep parts are not read: a file of deep parts only is
// refused, and the deep parts of other files are left out.
//
// The file must pass exr_checks first. The blocks are then decoded by the C core, which checks
// that every block decompresses to exactly its size (this version's C++ reader hands back old
// buffer contents for an RLE or ZIP block that decompresses short), but PIZ ones, which the C++
// reader decodes in full and faster, and DWA ones, which this core cannot decode.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <ImfTiledInputPart.h>

#include <algorithm>
#include <new>
#include <string.h>
#include <thread>

#include "standin/images/exr_checks.h"
#include "standin/images/exr_core.h"

namespace standin {

namespace {

// What the library itself may hold at once for one chunk of lines or one tile, whatever the
// image's size: a damaged header can declare lines of hundreds of megabytes in a file of a few
// hundred bytes, and the library would take (and fill) that memory before finding out.
constexpr uint64_t MAX_CHUNK_BYTES = uint64_t{256} << 20;

int threadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? static_cast<int>(cores) : 1;
}

// The file as the C++ reader reads it: from the one open file, never by name, noting a read
// past its end so that a failure is told to be a truncation without reading the library's words.
class SourceStream : public Imf::IStream {
public:
    explicit SourceStream(const SourceFile &file) : Imf::IStream(file.name.c_str()), file_(file) {}
    bool read(char c[], int n) override {
        if (n < 0 || readSource(file_, c, static_cast<size_t>(n), position_) != static_cast<size_t>(n)) {
            pastTheEnd = true;
            throw Iex::InputExc("the file ends early");
        }
        position_ += static_cast<uint64_t>(n);
        return position_ < file_.size;
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }
    bool pastTheEnd = false;

private:
    const SourceFile &file_;
    uint64_t position_ = 0;
};

// A failure of the C++ reader, by what happened rather than by its words.
bool libraryFailure(const std::exception &e, const SourceStream &stream, ReadError &error) {
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return fail(error, ReadFailure::tooLarge, "damaged: it declares more image data than there is memory for");
    if (stream.pastTheEnd) return fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does");
    return fail(error, ReadFailure::damaged, "damaged: its image data cannot be decoded");
}

// A layer of a part: its channel-name prefix ("" for the default layer, else ending in '.').
struct Layer {
    std::string prefix;
    bool red = false, green = false, blue = false, luminance = false, chroma = false;
    bool allHalf = true;  // every R, G, B or Y channel of it is half
    bool colour() const { return red || green || blue || luminance; }
    bool grey() const { return !red && !green && !blue; }
    bool luminanceChroma() const { return luminance && chroma && grey(); }
    std::string name() const { return prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1); }
};

std::vector<Layer> layersOf(const Imf::ChannelList &channels) {
    std::vector<Layer> layers;
    for (auto c = channels.begin(); c != channels.end(); ++c) {
        const std::string name = c.name();
        const size_t dot = name.find_last_of('.');
        const std::string prefix = dot == std::string::npos ? "" : name.substr(0, dot + 1);
        const std::string base = dot == std::string::npos ? name : name.substr(dot + 1);
        auto at = std::find_if(layers.begin(), layers.end(), [&](const Layer &l) { return l.prefix == prefix; });
        if (at == layers.end()) at = layers.insert(layers.end(), Layer{prefix});
        const bool colour = base == "R" || base == "G" || base == "B" || base == "Y";
        at->red |= base == "R";
        at->green |= base == "G";
        at->blue |= base == "B";
        at->luminance |= base == "Y";
        at->chroma |= base == "RY" || base == "BY";
        if (colour && c.channel().type != Imf::HALF) at->allHalf = false;
    }
    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const Layer &l) { return !l.colour(); }), layers.end());
    // The default layer first; the others in the library's order of channel names.
    std::stable_partition(layers.begin(), layers.end(), [](const Layer &l) { return l.prefix.empty(); });
    return layers;
}

// The channels that go to red, green and blue ("" for none).
void namesOf(const Layer &layer, std::string names[3]) {
    names[0] = layer.prefix + (layer.grey() ? "Y" : "R");
    names[1] = layer.grey() ? "" : layer.prefix + "G";
    names[2] = layer.grey() ? "" : layer.prefix + "B";
}

int linesPerChunk(Imf::Compression compression) {
    switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
    }
}

// The bytes of one chunk of lines (or one tile) of every channel of a part, as declared.
uint64_t chunkBytes(const Imf::Header &header, int64_t width) {
    uint64_t pixelBytes = 0;
    for (auto c = header.channels().begin(); c != header.channels().end(); ++c)
        pixelBytes += c.channel().type == Imf::HALF ? 2 : 4;
    if (header.hasTileDescription()) {
        const Imf::TileDescription tile = header.tileDescription();
        return uint64_t{tile.xSize} * tile.ySize * pixelBytes;
    }
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(linesPerChunk(header.compression())) * pixelBytes;
}

struct Window {
    int64_t width, height;
};
Window sizeOf(const Imath::Box2i &box) { return {int64_t{box.max.x} - box.min.x + 1, int64_t{box.max.y} - box.min.y + 1}; }

// Copies each pixel's first value (grey, decoded into red) to green and blue.
void spreadGrey(const PixelBuffer &pixels, SampleType type, size_t count) {
    if (type == SampleType::f16) {
        uint16_t *v = static_cast<uint16_t *>(pixels.data);
        for (size_t i = 0; i < count * 3; i += 3) v[i + 1] = v[i + 2] = v[i];
    } else {
        float *v = static_cast<float *>(pixels.data);
        for (size_t i = 0; i < count * 3; i += 3) v[i + 1] = v[i + 2] = v[i];
    }
}

enum class CoreDecode { done, failed, unsupported };

// The full-resolution level of a scan-line or tiled part through the core, its blocks shared
// out among the processor's cores. `names` are the channels that go to red, green and blue of
// `pixels` (empty: left out); with no pixels the blocks are only checked.
CoreDecode decodeWithCore(const SourceFile &file, int part, const std::string names[3], SampleType type,
                          const PixelBuffer *pixels, ReadError &error) {
    CoreSource source{&file};
    exr_context_t context = nullptr;
    if (!startCore(source, context)) return fail(error, ReadFailure::damaged, "damaged: its OpenEXR header is not valid"), CoreDecode::failed;
    exr_storage_t storage;
    exr_attr_box2i_t box;
    int32_t lines = 1, tileWidth = 1, tileHeight = 1;
    bool ok = exr_get_storage(context, part, &storage) == EXR_ERR_SUCCESS &&
              exr_get_data_window(context, part, &box) == EXR_ERR_SUCCESS;
    if (ok && storage == EXR_STORAGE_SCANLINE) ok = exr_get_scanlines_per_chunk(context, part, &lines) == EXR_ERR_SUCCESS;
    else if (ok && storage == EXR_STORAGE_TILED) ok = exr_get_tile_sizes(context, part, 0, 0, &tileWidth, &tileHeight) == EXR_ERR_SUCCESS;
    else ok = false;
    if (!ok || lines <= 0 || tileWidth <= 0 || tileHeight <= 0) {
        exr_finish(&context);
        fail(error, ReadFailure::damaged, "damaged: its table of image data is not valid");
        return CoreDecode::failed;
    }
    // The C++ reader's PIZ decoder writes every value of a block or throws, and is the faster.
    exr_compression_t compression;
    if (pixels && exr_get_compression(context, part, &compression) == EXR_ERR_SUCCESS && compression == EXR_COMPRESSION_PIZ) {
        exr_finish(&context);
        return CoreDecode::unsupported;
    }
    const CoreWindow window = windowOf(box);
    const size_t sample = bytesOf(type);
    unsigned char *const out = pixels ? static_cast<unsigned char *>(pixels->data) : nullptr;
    const bool tiled = storage == EXR_STORAGE_TILED;
    const int64_t across = tiled ? (window.width + tileWidth - 1) / tileWidth : 1;
    const int64_t blocks = tiled ? across * ((window.height + tileHeight - 1) / tileHeight) : (window.height + lines - 1) / lines;

    std::atomic<int64_t> nextBlock{0};
    std::atomic<int> failure{EXR_ERR_SUCCESS};
    std::atomic<bool> subsampled{false};
    auto work = [&] {
        exr_decode_pipeline_t decoder;
        memset(&decoder, 0, sizeof decoder);  // the library's initializer, spelt so that every compiler takes it
        bool started = false;
        for (int64_t block; failure == EXR_ERR_SUCCESS && (block = nextBlock++) < blocks;) {
            exr_chunk_info_t chunk;
            exr_result_t result =
                tiled ? exr_read_tile_chunk_info(context, part, static_cast<int>(block % across), static_cast<int>(block / across),
                                                 0, 0, &chunk)
                      : exr_read_scanline_chunk_info(context, part, static_cast<int>(window.y + block * lines), &chunk);
            if (result == EXR_ERR_SUCCESS)
                result = started ? exr_decoding_update(context, part, &chunk, &decoder)
                                 : exr_decoding_initialize(context, part, &chunk, &decoder);
            started = started || result == EXR_ERR_SUCCESS;
            // The block's place in the image (the core gives a tile's place in tiles).
            const int64_t x0 = tiled ? block % across * tileWidth : 0;
            const int64_t y0 = tiled ? block / across * tileHeight : block * lines;
            if (result == EXR_ERR_SUCCESS && (x0 + chunk.width > window.width || y0 + chunk.height > window.height))
                result = EXR_ERR_CORRUPT_CHUNK;
            for (int c = 0; result == EXR_ERR_SUCCESS && c < decoder.channel_count; c++) {
                exr_coding_channel_info_t &channel = decoder.channels[c];
                channel.decode_to_ptr = nullptr;
                for (int i = 0; i < 3 && out; i++) {
                    if (names[i].empty() || names[i] != channel.channel_name) continue;
                    if (channel.x_samples != 1 || channel.y_samples != 1) {
                        subsampled = true;
                        result = EXR_ERR_FEATURE_NOT_IMPLEMENTED;
                        break;
                    }
                    const size_t at = ((static_cast<size_t>(y0) * static_cast<size_t>(window.width) + static_cast<size_t>(x0)) * 3 +
                                       static_cast<size_t>(i)) * sample;
                    channel.decode_to_ptr = out + at;
                    channel.user_pixel_stride = static_cast<int32_t>(3 * sample);
                    channel.user_line_stride = static_cast<int32_t>(static_cast<size_t>(window.width) * 3 * sample);
                    channel.user_bytes_per_element = static_cast<int16_t>(sample);
                    channel.user_data_type = type == SampleType::f16 ? EXR_PIXEL_HALF : EXR_PIXEL_FLOAT;
                }
            }
            if (result == EXR_ERR_SUCCESS) result = exr_decoding_choose_default_routines(context, part, &decoder);
            if (result == EXR_ERR_SUCCESS) result = exr_decoding_run(context, part, &decoder);
            if (result != EXR_ERR_SUCCESS) {
                int none = EXR_ERR_SUCCESS;
                failure.compare_exchange_strong(none, result);
            }
        }
        exr_decoding_destroy(context, &decoder);
    };
    std::vector<std::thread> helpers;
    const int64_t threads = std::min<int64_t>(threadCount(), blocks);
    for (int64_t t = 1; t < threads; t++) helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers) helper.join();
    exr_finish(&context);
    if (failure == EXR_ERR_SUCCESS) return CoreDecode::done;
    if (subsampled) {
        fail(error, ReadFailure::notSupported,
             "not supported: subsampled R, G or B channels (only luminance/chroma images may be subsampled)");
        return CoreDecode::failed;
    }
    if (failure == EXR_ERR_FEATURE_NOT_IMPLEMENTED) return CoreDecode::unsupported;  // DWA: the core of 3.1 lacks it
    if (source.pastTheEnd || failure == EXR_ERR_READ_IO)
        fail(error, ReadFailure::truncated, "truncated: the file ends before its image data does");
    else if (failure == EXR_ERR_OUT_OF_MEMORY)
        fail(error, ReadFailure::tooLarge, "damaged: it declares more image data than there is memory for");
    else
        fail(error, ReadFailure::damaged, "damaged: its image data cannot be decoded");
    return CoreDecode::failed;
}

// A part's layer through the C++ reader: PIZ, and DWA, which the core cannot decode.
bool decodeWithLibrary(const SourceFile &source, int part, const std::string names[3], SampleType type, PixelBuffer pixels,
                       ReadError &error) {
    SourceStream stream(source);
    try {
        Imf::MultiPartInputFile file(stream, Imf::globalThreadCount());
        const Imf::Header &header = file.header(part);
        const Imath::Box2i box = header.dataWindow();
        const size_t width = static_cast<size_t>(sizeOf(box).width), sample = bytesOf(type);
        const size_t xStride = 3 * sample, yStride = xStride * width;
        const Imf::PixelType pixelType = type == SampleType::f16 ? Imf::HALF : Imf::FLOAT;
        Imf::FrameBuffer frame;
        for (int c = 0; c < 3; c++)
            if (!names[c].empty())
                frame.insert(names[c], Imf::Slice::Make(pixelType, static_cast<char *>(pixels.data) + c * sample, box, xStride, yStride));
        if (header.hasTileDescription()) {
            Imf::TiledInputPart tiles(file, part);
            tiles.setFrameBuffer(frame);
            tiles.readTiles(0, tiles.numXTiles(0) - 1, 0, tiles.numYTiles(0) - 1, 0, 0);
        } else {
            Imf::InputPart lines(file, part);
            lines.setFrameBuffer(frame);
            lines.readPixels(box.min.y, box.max.y);
        }
        return true;
    } catch (const std::exception &e) {
        return libraryFailure(e, stream, error);
    }
}

// Luminance/chroma through the library's RGBA interface, which reconstructs the subsampled
// chroma and converts to RGB (as halves); it reads the first part only.
bool decodeLuminanceChroma(const SourceFile &source, const Layer &layer, PixelBuffer pixels, ReadError &error) {
    // The RGBA interface reads through the same C++ reader: the core checks the blocks first.
    const std::string none[3];
    if (decodeWithCore(source, 0, none, SampleType::f16, nullptr, error) == CoreDecode::failed) return false;
    SourceStream stream(source);
    try {
        Imf::RgbaInputFile file(stream, layer.name(), Imf::globalThreadCount());
        const Imath::Box2i box = file.dataWindow();
        const size_t width = static_cast<size_t>(sizeOf(box).width);
        std::vector<Imf::Rgba> line(width);
        uint16_t *out = static_cast<uint16_t *>(pixels.data);
        for (int y = box.min.y; y <= box.max.y; y++) {
            // The library addresses pixel (x, y) at base + x + y * yStride; one line at a time.
            const intptr_t base = reinterpret_cast<intptr_t>(line.data()) - intptr_t{box.min.x} * intptr_t{sizeof(Imf::Rgba)};
            file.setFrameBuffer(reinterpret_cast<Imf::Rgba *>(base), 1, 0);
            file.readPixels(y);
            for (size_t x = 0; x < width; x++, out += 3) {
                out[0] = line[x].r.bits();
                out[1] = line[x].g.bits();
                out[2] = line[x].b.bits();
            }
        }
        return true;
    } catch (const std::exception &e) {
        return libraryFailure(e, stream, error);
    }
}

std::string partLabel(const Imf::Header &header, int part, int parts) {
    if (parts == 1) return "";
    if (header.hasName() && !header.name().empty()) return header.name();
    return "part " + std::to_string(part + 1);
}

void useAllCores() {
    static const bool once = (Imf::setGlobalThreadCount(threadCount()), true);
    (void)once;
}

bool matches(const SourceFile &file) {
    return file.size >= 4 && file.magic[0] == 0x76 && file.magic[1] == 0x2f && file.magic[2] == 0x31 && file.magic[3] == 0x01;
}

bool readHeaders(const SourceFile &source, const ReadLimits &limits, std::vector<ImageHeader> &images, ReadError &error) {
    useAllCores();
    if (!exrAttributesFit(source, error) || !exrCheckedByCore(source, error)) return false;
    SourceStream stream(source);
    try {
        Imf::MultiPartInputFile file(stream, Imf::globalThreadCount());
        const int parts = file.parts();
        int deepParts = 0;
        for (int part = 0; part < parts; part++) {
            const Imf::Header &header = file.header(part);
            if (header.hasType() && Imf::isDeepData(header.type())) {
                deepParts++;
                continue;
            }
            const Window window = sizeOf(header.dataWindow());
            if (window.width <= 0 || window.height <= 0) return fail(error, ReadFailure::damaged, "damaged: its data window is empty");
            if (!withinLimit(window.width, window.height, limits, error)) return false;
            if (chunkBytes(header, window.width) > MAX_CHUNK_BYTES)
                return fail(error, ReadFailure::notSupported,
                            "damaged or not supported: it declares blocks of image data of more than " +
                                std::to_string(MAX_CHUNK_BYTES >> 20) + " MiB each (lines of " + std::to_string(window.width) +
                                " pixels, or tiles that large)");
            const std::string label = partLabel(header, part, parts);
            for (const Layer &layer : layersOf(header.channels())) {
                // The library's RGBA interface keeps whole lines of its own for the chroma filter.
                if (layer.luminanceChroma() && static_cast<uint64_t>(window.width + 32) * 32 * 3 * sizeof(Imf::Rgba) > MAX_CHUNK_BYTES)
                    return fail(error, ReadFailure::notSupported,
                                "damaged or not supported: a luminance/chroma image " + std::to_string(window.width) + " pixels wide");
                const std::string layerName = layer.name();
                const std::string itemLabel = label.empty() ? layerName : layerName.empty() ? label : label + "." + layerName;
                ImageHeader image;
                image.name = images.empty() ? source.name : source.name + " [" + itemLabel + "]";
                image.width = static_cast<int>(window.width);
                image.height = static_cast<int>(window.height);
                image.samples = layer.allHalf || layer.luminanceChroma() ? SampleType::f16 : SampleType::f32;
                image.part = part;
                image.layer = layer.prefix;
                images.push_back(image);
            }
        }
        if (images.empty()) {
            if (deepParts == parts)
                return fail(error, ReadFailure::notSupported, "not supported: deep OpenEXR data (flatten it to a plain image first)");
            return fail(error, ReadFailure::notSupported, "has no colour channels (an OpenEXR image needs R, G, B or Y)");
        }
        return true;
    } catch (const std::exception &e) {
        libraryFailure(e, stream, error);
        if (error.kind == ReadFailure::damaged) error.words = "damaged: its OpenEXR header cannot be read";
        return false;
    }
}

bool readPixels(const SourceFile &source, const ImageHeader &image, PixelBuffer pixels, ReadError &error) {
    useAllCores();
    Layer layer;
    try {
        SourceStream stream(source);
        Imf::MultiPartInputFile file(stream, Imf::globalThreadCount());
        if (image.part < 0 || image.part >= file.parts()) return fail(error, ReadFailure::damaged, "damaged: the file changed");
        for (const Layer &l : layersOf(file.header(image.part).channels()))
            if (l.prefix == image.layer) layer = l;
    } catch (const std::exception &) {
        return fail(error, ReadFailure::damaged, "damaged: its OpenEXR header cannot be read");
    }
    if (!layer.colour()) return fail(error, ReadFailure::damaged, "damaged: the file no longer holds this image");
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (layer.luminanceChroma()) {
        if (image.part != 0)
            return fail(error, ReadFailure::notSupported,
                        "not supported: luminance/chroma images are read from the first part of a file only");
        return decodeLuminanceChroma(source, layer, pixels, error);
    }
    std::string names[3];
    namesOf(layer, names);
    switch (decodeWithCore(source, image.part, names, image.samples, &pixels, error)) {
    case CoreDecode::done: break;
    case CoreDecode::failed: return false;
    case CoreDecode::unsupported:
        if (!decodeWithLibrary(source, image.part, names, image.samples, pixels, error)) return false;
        break;
    }
    if (layer.grey()) spreadGrey(pixels, image.samples, count);
    return true;
}

}  // namespace

const ImageReader exrReader = {"OpenEXR", matches, readHeaders, readPixels};

}  // namespace standin
