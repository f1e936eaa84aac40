// exr_file.cpp: OpenEXR files through the OpenEXR library.
//
// Every part, and every layer of a part (the channel-name prefix before the last dot; the
// unprefixed channels are the default layer), that holds R, G, B or Y is an image of its own.
// RGB layers are read as floats (a missing channel reads 0); a Y layer alone is grey; Y with RY
// and BY (luminance/chroma, often subsampled) is converted by the library's own RGBA interface.
// Tiled, mip-mapped and rip-mapped parts give their full-resolution level. Deep parts are not
// read: a file of deep parts only is refused, and the deep parts of other files are left out.
// The library's C core checks the headers and the table of blocks first, and decodes the blocks
// (but PIZ ones, which the C++ reader decodes faster and in full, and DWA ones, which this core
// cannot decode), since this version's C++ reader hands back old buffer contents for an RLE or
// ZIP block that decompresses short.
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>
#include <ImfTiledInputPart.h>
#include <openexr.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string.h>
#include <thread>

#include "standin/images/image_files.h"

namespace standin {

namespace {

// What the library itself may hold at once for one chunk of lines or one tile, whatever the
// image's size: a damaged header can declare lines of hundreds of megabytes in a file of a few
// hundred bytes, and the library would take (and fill) that memory before finding out.
constexpr uint64_t MAX_CHUNK_BYTES = uint64_t{256} << 20;

// The file as the library reads it: from the one open file, never by name.
class SourceStream : public Imf::IStream {
public:
    explicit SourceStream(const SourceFile &file) : Imf::IStream(file.name.c_str()), file_(file) {}
    bool read(char c[], int n) override {
        if (n < 0 || readSource(file_, c, static_cast<size_t>(n), position_) != static_cast<size_t>(n))
            throw Iex::InputExc("Early end of file");
        position_ += static_cast<uint64_t>(n);
        return position_ < file_.size;
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }

private:
    const SourceFile &file_;
    uint64_t position_ = 0;
};

// A layer of a part: its channel-name prefix ("" for the default layer, else ending in '.').
struct Layer {
    std::string prefix;
    bool red = false, green = false, blue = false, luminance = false, chroma = false;
    bool colour() const { return red || green || blue || luminance; }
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
        at->red |= base == "R";
        at->green |= base == "G";
        at->blue |= base == "B";
        at->luminance |= base == "Y";
        at->chroma |= base == "RY" || base == "BY";
    }
    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const Layer &l) { return !l.colour(); }), layers.end());
    // The default layer first; the others in the library's order of channel names.
    std::stable_partition(layers.begin(), layers.end(), [](const Layer &l) { return l.prefix.empty(); });
    return layers;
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

// A library failure in words: the file ended early, or its data cannot be decoded.
std::string failureOf(const std::exception &e) {
    if (dynamic_cast<const std::bad_alloc *>(&e)) return "damaged: it declares more image data than there is memory for";
    const char *text = e.what();
    if (strstr(text, "arly end of file") || strstr(text, "nexpected end of file"))
        return "truncated: the file ends before its image data does";
    return "damaged: its image data cannot be decoded";
}

int threadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? static_cast<int>(cores) : 1;
}

// The file open for reading, from its first byte again.
struct OpenExr {
    SourceStream stream;
    Imf::MultiPartInputFile file;
    explicit OpenExr(const SourceFile &source) : stream(source), file(stream, Imf::globalThreadCount()) {}
};

// Defined with the other uses of the library's C core, below.
enum class CoreDecode { done, failed, unsupported };
CoreDecode decodeWithCore(const SourceFile &file, int part, const std::string names[3], std::vector<float> *rgb,
                          std::string &why);

bool decodeRgb(const SourceFile &source, int part, const Layer &layer, std::vector<float> &rgb, std::string &why) {
    const bool grey = !layer.red && !layer.green && !layer.blue;
    const std::string names[3] = {layer.prefix + (grey ? "Y" : "R"), grey ? "" : layer.prefix + "G", grey ? "" : layer.prefix + "B"};
    switch (decodeWithCore(source, part, names, &rgb, why)) {
    case CoreDecode::done:
        if (grey)
            for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];
        return true;
    case CoreDecode::failed: return false;
    case CoreDecode::unsupported: break;  // PIZ, and DWA, which the core cannot decode: the C++ reader
    }
    try {
        OpenExr exr(source);
        const Imf::Header &header = exr.file.header(part);
        const Imath::Box2i window = header.dataWindow();
        const size_t width = static_cast<size_t>(int64_t{window.max.x} - window.min.x + 1);
        const size_t height = static_cast<size_t>(int64_t{window.max.y} - window.min.y + 1);
        rgb.assign(width * height * 3, 0.0f);
        Imf::FrameBuffer frame;
        const size_t xStride = 3 * sizeof(float), yStride = xStride * width;
        for (int c = 0; c < (grey ? 1 : 3); c++)
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, &rgb[c], window, xStride, yStride));
        if (header.hasTileDescription()) {
            Imf::TiledInputPart tiles(exr.file, part);
            tiles.setFrameBuffer(frame);
            tiles.readTiles(0, tiles.numXTiles(0) - 1, 0, tiles.numYTiles(0) - 1, 0, 0);
        } else {
            Imf::InputPart lines(exr.file, part);
            lines.setFrameBuffer(frame);
            lines.readPixels(window.min.y, window.max.y);
        }
        if (grey)
            for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];
        return true;
    } catch (const std::exception &e) {
        why = failureOf(e);
        return false;
    }
}

// Luminance/chroma through the library's RGBA interface, which reconstructs the subsampled
// chroma and converts to RGB; it reads the first part only.
bool decodeLuminanceChroma(const SourceFile &source, const Layer &layer, std::vector<float> &rgb, std::string &why) {
    // The RGBA interface reads through the same C++ reader: the core checks the blocks first.
    const std::string none[3];
    if (decodeWithCore(source, 0, none, nullptr, why) == CoreDecode::failed) return false;
    try {
        SourceStream stream(source);
        const std::string layerName = layer.prefix.empty() ? "" : layer.prefix.substr(0, layer.prefix.size() - 1);
        Imf::RgbaInputFile file(stream, layerName, Imf::globalThreadCount());
        const Imath::Box2i window = file.dataWindow();
        const size_t width = static_cast<size_t>(int64_t{window.max.x} - window.min.x + 1);
        const size_t height = static_cast<size_t>(int64_t{window.max.y} - window.min.y + 1);
        rgb.assign(width * height * 3, 0.0f);
        std::vector<Imf::Rgba> line(width);
        for (int y = window.min.y; y <= window.max.y; y++) {
            // The library addresses pixel (x, y) at base + x + y * yStride; one line at a time.
            const intptr_t base = reinterpret_cast<intptr_t>(line.data()) - intptr_t{window.min.x} * intptr_t{sizeof(Imf::Rgba)};
            file.setFrameBuffer(reinterpret_cast<Imf::Rgba *>(base), 1, 0);
            file.readPixels(y);
            float *out = &rgb[static_cast<size_t>(y - window.min.y) * width * 3];
            for (size_t x = 0; x < width; x++) {
                out[3 * x] = line[x].r;
                out[3 * x + 1] = line[x].g;
                out[3 * x + 2] = line[x].b;
            }
        }
        return true;
    } catch (const std::exception &e) {
        why = failureOf(e);
        return false;
    }
}

// The C++ reader takes the memory an attribute declares before reading its value, so a few
// damaged bytes declaring a string of 2 GB would take 2 GB. Every attribute of every header must
// end within the file; a header of more attributes than any real one has is refused too.
constexpr int MAX_ATTRIBUTES = 1 << 16;


bool attributesFit(const SourceFile &file, std::string &why) {
    const std::string pastTheEnd = "damaged or truncated: its OpenEXR header runs past the end of the file";
    const bool multiPart = file.magic[5] & 0x10;  // bit 12 of the version field
    SourceBytes bytes(file);
    uint64_t at = 8;
    // Skips a name (of an attribute or a type: at most 255 characters and a zero).
    auto skipName = [&](bool &empty) {
        for (uint64_t n = 0; n < 256; n++) {
            const int c = bytes.at(at + n);
            if (c < 0) return why = pastTheEnd, false;
            if (c == 0) return empty = n == 0, at += n + 1, true;
        }
        return why = "damaged: its OpenEXR header is not valid", false;
    };
    for (;;) {
        for (int attributes = 0;; attributes++) {
            bool empty = false;
            if (!skipName(empty)) return false;
            if (empty) break;  // the end of this header
            if (attributes == MAX_ATTRIBUTES)
                return why = "damaged: its OpenEXR header has more than " + std::to_string(MAX_ATTRIBUTES) + " attributes", false;
            if (!skipName(empty)) return false;
            uint32_t size = 0;
            for (int i = 0; i < 4; i++) {
                const int c = bytes.at(at + static_cast<uint64_t>(i));
                if (c < 0) return why = pastTheEnd, false;
                size |= static_cast<uint32_t>(c) << (8 * i);
            }
            at += 4;
            if (size > 0x7fffffff || size > file.size - at) return why = pastTheEnd, false;
            at += size;
        }
        // The headers of a multi-part file follow one another up to an empty one.
        if (!multiPart) return true;
        const int next = bytes.at(at);
        if (next < 0) return why = pastTheEnd, false;
        if (next == 0) return true;
    }
}

// The library's C core parses headers strictly and knows the size of every block of image
// data; the C++ reader accepts some damaged headers and then hands back values it never wrote.
// So every file is first checked by the core: its header, and each block of the full-resolution
// image present in the file and whole.
struct CoreSource {
    const SourceFile *file;
    std::atomic<bool> pastTheEnd;  // the core asked for bytes where the file has none: it was cut short
};
int64_t coreRead(exr_const_context_t, void *user, void *buffer, uint64_t size, uint64_t offset, exr_stream_error_func_ptr_t) {
    CoreSource *source = static_cast<CoreSource *>(user);
    const size_t n = readSource(*source->file, buffer, size, offset);
    if (n == 0 && size > 0) source->pastTheEnd = true;  // a shorter read near the end is the core reading ahead
    return static_cast<int64_t>(n);
}
int64_t coreSize(exr_const_context_t, void *user) { return static_cast<int64_t>(static_cast<CoreSource *>(user)->file->size); }
void coreQuiet(exr_const_context_t, exr_result_t, const char *) {}  // failures are put in words here

// Opens the file with the core, reading through `source`; answers false with the context finished.
bool startCore(CoreSource &source, exr_context_t &context) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = coreQuiet;
    init.user_data = &source;
    init.read_fn = coreRead;
    init.size_fn = coreSize;
    context = nullptr;
    if (exr_start_read(&context, source.file->name.c_str(), &init) == EXR_ERR_SUCCESS) return true;
    exr_finish(&context);
    return false;
}

bool checkedByCore(const SourceFile &file, std::string &why) {
    CoreSource source = {&file, false};
    exr_context_t context = nullptr;
    if (!startCore(source, context)) {
        if (source.pastTheEnd) return why = "damaged or truncated: its OpenEXR header runs past the end of the file", false;
        return why = "damaged: its OpenEXR header is not valid", false;
    }
    bool whole = true, valid = true, sized = true;
    int parts = 0;
    exr_get_count(context, &parts);
    for (int part = 0; part < parts && whole && valid && sized; part++) {
        exr_storage_t storage;
        exr_attr_box2i_t window;
        if (exr_get_storage(context, part, &storage) != EXR_ERR_SUCCESS ||
            exr_get_data_window(context, part, &window) != EXR_ERR_SUCCESS) {
            valid = false;
            break;
        }
        auto check = [&](exr_result_t result, const exr_chunk_info_t &chunk) {
            if (result != EXR_ERR_SUCCESS) valid = false;
            else if (chunk.data_offset + chunk.packed_size > file.size) whole = false;
            // A stored block is its pixels as they are: both readers would fill a short one
            // from a buffer never written.
            else if (chunk.compression == EXR_COMPRESSION_NONE && chunk.packed_size != chunk.unpacked_size) sized = false;
        };
        exr_chunk_info_t chunk;
        if (storage == EXR_STORAGE_SCANLINE) {
            int32_t lines = 1;
            exr_get_scanlines_per_chunk(context, part, &lines);
            for (int64_t y = window.min.y; y <= window.max.y && whole && valid && sized; y += lines)
                check(exr_read_scanline_chunk_info(context, part, static_cast<int>(y), &chunk), chunk);
        } else if (storage == EXR_STORAGE_TILED) {
            int32_t tileWidth = 0, tileHeight = 0;
            if (exr_get_tile_sizes(context, part, 0, 0, &tileWidth, &tileHeight) != EXR_ERR_SUCCESS || tileWidth <= 0 ||
                tileHeight <= 0)
                valid = false;
            const int64_t across = valid ? (int64_t{window.max.x} - window.min.x + tileWidth) / tileWidth : 0;
            const int64_t down = valid ? (int64_t{window.max.y} - window.min.y + tileHeight) / tileHeight : 0;
            for (int64_t ty = 0; ty < down && whole && valid && sized; ty++)
                for (int64_t tx = 0; tx < across && whole && valid && sized; tx++)
                    check(exr_read_tile_chunk_info(context, part, static_cast<int>(tx), static_cast<int>(ty), 0, 0, &chunk), chunk);
        }
    }
    exr_finish(&context);
    if (!whole || source.pastTheEnd) return why = "truncated: the file ends before its image data does", false;
    if (!valid) return why = "damaged: its table of image data is not valid", false;
    if (!sized) return why = "damaged: a block of its uncompressed image data is not the size of its pixels", false;
    return true;
}

// The full-resolution level of a scan-line or tiled part through the core, its blocks shared
// out among the processor's cores. The core checks that every block decompresses to exactly the
// size it declares; this version's C++ reader copies whatever a short block leaves in its buffer,
// values never written that differ from run to run. `names` are the channels that go to red,
// green and blue of `rgb` (null: left out); with `rgb` null the blocks are only checked.
CoreDecode decodeWithCore(const SourceFile &file, int part, const std::string names[3], std::vector<float> *rgb,
                          std::string &why) {
    CoreSource source = {&file, false};
    exr_context_t context = nullptr;
    if (!startCore(source, context)) return why = "damaged: its OpenEXR header is not valid", CoreDecode::failed;
    exr_storage_t storage;
    exr_attr_box2i_t window;
    int32_t lines = 1, tileWidth = 1, tileHeight = 1;
    bool ok = exr_get_storage(context, part, &storage) == EXR_ERR_SUCCESS &&
              exr_get_data_window(context, part, &window) == EXR_ERR_SUCCESS;
    if (ok && storage == EXR_STORAGE_SCANLINE) ok = exr_get_scanlines_per_chunk(context, part, &lines) == EXR_ERR_SUCCESS;
    else if (ok && storage == EXR_STORAGE_TILED) ok = exr_get_tile_sizes(context, part, 0, 0, &tileWidth, &tileHeight) == EXR_ERR_SUCCESS;
    else ok = false;
    if (!ok || lines <= 0 || tileWidth <= 0 || tileHeight <= 0) {
        exr_finish(&context);
        return why = "damaged: its table of image data is not valid", CoreDecode::failed;
    }
    // The C++ reader's PIZ decoder writes every value of a block or throws, and is the faster.
    exr_compression_t compression;
    if (rgb && exr_get_compression(context, part, &compression) == EXR_ERR_SUCCESS && compression == EXR_COMPRESSION_PIZ) {
        exr_finish(&context);
        return CoreDecode::unsupported;
    }
    const int64_t width = int64_t{window.max.x} - window.min.x + 1, height = int64_t{window.max.y} - window.min.y + 1;
    if (rgb) rgb->assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);  // a channel not there reads 0
    float *const out = rgb ? rgb->data() : nullptr;
    const bool tiled = storage == EXR_STORAGE_TILED;
    const int64_t across = tiled ? (width + tileWidth - 1) / tileWidth : 1;
    const int64_t blocks = tiled ? across * ((height + tileHeight - 1) / tileHeight) : (height + lines - 1) / lines;

    std::atomic<int64_t> nextBlock{0};
    std::atomic<int> failure{EXR_ERR_SUCCESS};
    std::atomic<bool> subsampled{false};
    auto work = [&] {
        exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
        bool started = false;
        for (int64_t block; failure == EXR_ERR_SUCCESS && (block = nextBlock++) < blocks;) {
            exr_chunk_info_t chunk;
            exr_result_t result =
                tiled ? exr_read_tile_chunk_info(context, part, static_cast<int>(block % across), static_cast<int>(block / across),
                                                 0, 0, &chunk)
                      : exr_read_scanline_chunk_info(context, part, static_cast<int>(window.min.y + block * lines), &chunk);
            if (result == EXR_ERR_SUCCESS)
                result = started ? exr_decoding_update(context, part, &chunk, &decoder)
                                 : exr_decoding_initialize(context, part, &chunk, &decoder);
            started = started || result == EXR_ERR_SUCCESS;
            // The block's place in the image (the core gives a tile's place in tiles).
            const int64_t x0 = tiled ? block % across * tileWidth : 0;
            const int64_t y0 = tiled ? block / across * tileHeight : block * lines;
            if (result == EXR_ERR_SUCCESS && (x0 + chunk.width > width || y0 + chunk.height > height))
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
                    const size_t at = (static_cast<size_t>(y0) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 3 +
                                      static_cast<size_t>(i);
                    channel.decode_to_ptr = reinterpret_cast<uint8_t *>(out + at);
                    channel.user_pixel_stride = 3 * sizeof(float);
                    channel.user_line_stride = static_cast<int32_t>(width * 3 * sizeof(float));
                    channel.user_bytes_per_element = sizeof(float);
                    channel.user_data_type = EXR_PIXEL_FLOAT;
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
    if (subsampled)
        return why = "not supported: subsampled R, G or B channels (only luminance/chroma images may be subsampled)",
               CoreDecode::failed;
    if (failure == EXR_ERR_FEATURE_NOT_IMPLEMENTED) return CoreDecode::unsupported;  // DWA: the core of 3.1 lacks it
    if (source.pastTheEnd || failure == EXR_ERR_READ_IO) return why = "truncated: the file ends before its image data does", CoreDecode::failed;
    if (failure == EXR_ERR_OUT_OF_MEMORY) return why = "damaged: it declares more image data than there is memory for", CoreDecode::failed;
    return why = "damaged: its image data cannot be decoded", CoreDecode::failed;
}

std::string partLabel(const Imf::Header &header, int part, int parts) {
    if (parts == 1) return "";
    if (header.hasName() && !header.name().empty()) return header.name();
    return "part " + std::to_string(part + 1);
}

}  // namespace

bool isExr(const SourceFile &file) {
    return file.size >= 4 && file.magic[0] == 0x76 && file.magic[1] == 0x2f && file.magic[2] == 0x31 && file.magic[3] == 0x01;
}

bool listExr(const std::shared_ptr<SourceFile> &source, const ReadLimits &limits, std::vector<ImageEntry> &entries,
             std::string &why) {
    static const bool threads = (Imf::setGlobalThreadCount(threadCount()), true);
    (void)threads;
    if (!attributesFit(*source, why) || !checkedByCore(*source, why)) return false;
    try {
        OpenExr exr(*source);
        const int parts = exr.file.parts();
        int deepParts = 0;
        for (int part = 0; part < parts; part++) {
            const Imf::Header &header = exr.file.header(part);
            if (header.hasType() && Imf::isDeepData(header.type())) {
                deepParts++;
                continue;
            }
            const Imath::Box2i window = header.dataWindow();
            const int64_t width = int64_t{window.max.x} - window.min.x + 1;
            const int64_t height = int64_t{window.max.y} - window.min.y + 1;
            if (width <= 0 || height <= 0) return why = "damaged: its data window is empty", false;
            if (!withinLimit(width, height, limits, why)) return false;
            if (chunkBytes(header, width) > MAX_CHUNK_BYTES)
                return why = "damaged or not supported: it declares blocks of image data of more than " +
                             std::to_string(MAX_CHUNK_BYTES >> 20) + " MiB each (lines of " + std::to_string(width) +
                             " pixels, or tiles that large)",
                       false;
            const std::string label = partLabel(header, part, parts);
            for (const Layer &layer : layersOf(header.channels())) {
                ImageEntry entry;
                std::string layerName = layer.prefix.empty() ? "" : layer.prefix.substr(0, layer.prefix.size() - 1);
                const std::string itemLabel = label.empty() ? layerName : layerName.empty() ? label : label + "." + layerName;
                entry.name = entries.empty() ? source->name : source->name + " [" + itemLabel + "]";
                entry.width = static_cast<int>(width);
                entry.height = static_cast<int>(height);
                if (layer.luminance && layer.chroma && !layer.red && !layer.green && !layer.blue) {
                    // The library's RGBA interface keeps whole lines of its own for the chroma filter.
                    if (static_cast<uint64_t>(width + 32) * 32 * 3 * sizeof(Imf::Rgba) > MAX_CHUNK_BYTES)
                        return why = "damaged or not supported: a luminance/chroma image " + std::to_string(width) +
                                     " pixels wide",
                               false;
                    entry.decode = [source, part, layer](DecodedImage &pixels, std::string &reason) {
                        if (part != 0)
                            return reason = "not supported: luminance/chroma images are read from the first part of a file only",
                                   false;
                        return decodeLuminanceChroma(*source, layer, pixels.rgb, reason);
                    };
                } else {
                    entry.decode = [source, part, layer](DecodedImage &pixels, std::string &reason) {
                        return decodeRgb(*source, part, layer, pixels.rgb, reason);
                    };
                }
                entries.push_back(std::move(entry));
            }
        }
        if (entries.empty()) {
            if (deepParts == parts) why = "not supported: deep OpenEXR data (flatten it to a plain image first)";
            else why = "has no colour channels (an OpenEXR image needs R, G, B or Y)";
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        const std::string failure = failureOf(e);
        why = failure.rfind("damaged: its image", 0) == 0 ? "damaged: its OpenEXR header cannot be read" : failure;
        return false;
    }
}

}  // namespace standin
