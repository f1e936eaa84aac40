// Reading image files: every variant the readers handle, written here with OpenEXR and
// OpenImageIO and read back to the values written; files cut short or damaged; the size limit;
// and the messages.
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <ImfTiledOutputFile.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>
#include <stdint.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standin/images/image_files.h"
#include "standin/images/source_file.h"
#include "standin/samples.h"
#include "testsupport/exr_writer.h"

namespace fs = std::filesystem;
using standin::ImageHeader;
using standin::ReadError;
using standin::ReadFailure;

namespace {

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }

    // Opens a file and reads its headers: false with `error` where either fails.
    static bool open(const std::string &file, standin::SourceFile &source, std::vector<ImageHeader> &images, ReadError &error,
                     uint64_t maxPixels = standin::ReadLimits().maxPixels) {
        std::string why;
        if (!standin::openSource(file, source, why)) return standin::fail(error, ReadFailure::cannotOpen, why);
        standin::ReadLimits limits;
        limits.maxPixels = maxPixels;
        return standin::readHeaders(source, limits, images, error);
    }
    // A file's images; a failure fails the test.
    std::vector<ImageHeader> list(const std::string &file) {
        standin::SourceFile source;
        std::vector<ImageHeader> images;
        ReadError error;
        EXPECT_TRUE(open(file, source, images, error)) << error.words;
        return images;
    }
    // One image's values as the plug-in gets them.
    static std::vector<float> decoded(const std::string &file, const ImageHeader &image) {
        standin::SourceFile source;
        std::string why;
        EXPECT_TRUE(standin::openSource(file, source, why)) << why;
        std::vector<unsigned char> samples(static_cast<size_t>(image.pixelBytes()));
        ReadError error;
        EXPECT_TRUE(standin::readPixels(source, image, {samples.data(), samples.size()}, error)) << error.words;
        const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
        std::vector<float> rgb(pixels * 3);
        for (size_t p = 0; p < pixels; p++) standin::samplesToFloats(image.samples, samples.data(), p, &rgb[3 * p]);
        return rgb;
    }
    // A file's first image's values.
    std::vector<float> read(const std::string &file) {
        std::vector<ImageHeader> images = list(file);
        if (images.empty()) return {};
        return decoded(file, images[0]);
    }
    // The failure of reading a file's headers, or of decoding its first image: its kind and
    // words (none where it reads).
    static ReadError failed(const std::string &file, uint64_t maxPixels = standin::ReadLimits().maxPixels) {
        standin::SourceFile source;
        std::vector<ImageHeader> images;
        ReadError error;
        if (!open(file, source, images, error, maxPixels)) return error;
        std::vector<unsigned char> samples(static_cast<size_t>(images[0].pixelBytes()));
        standin::readPixels(source, images[0], {samples.data(), samples.size()}, error);
        return error;
    }
    static std::string failure(const std::string &file, uint64_t maxPixels = standin::ReadLimits().maxPixels) {
        return failed(file, maxPixels).words;
    }

    fs::path dir;
};

// The bit patterns of floats, so that NaN compares equal to itself.
std::vector<uint32_t> bits(const std::vector<float> &v) {
    std::vector<uint32_t> out(v.size());
    memcpy(out.data(), v.data(), v.size() * 4);
    return out;
}

// Interleaved RGB of three planes.
std::vector<float> interleave(const std::vector<float> &r, const std::vector<float> &g, const std::vector<float> &b) {
    std::vector<float> out;
    for (size_t i = 0; i < r.size(); i++) out.insert(out.end(), {r[i], g[i], b[i]});
    return out;
}

std::vector<float> ramp(size_t n, float from, float to) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; i++) v[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(n > 1 ? n - 1 : 1);
    return v;
}

}  // namespace

TEST_F(ImageFiles, ExrRgbFloatIsReadAsStored) {
    std::vector<float> r = ramp(12, -1.0f, 3.0f), g = ramp(12, 0.0f, 1.0f), b(12, 0.5f);
    r[3] = NAN, g[4] = INFINITY, b[5] = -INFINITY, b[6] = 65504.0f * 4;
    testsupport::writeExr(path("rgb.exr"), testsupport::exrHeader(4, 3, {"R", "G", "B"}), {"R", "G", "B"}, {r, g, b});
    EXPECT_EQ(bits(read(path("rgb.exr"))), bits(interleave(r, g, b)));
}

// Half samples as stored; a grey (Y) image gives R = G = B; a missing channel reads 0; a data
// window away from the origin is read in place.
TEST_F(ImageFiles, ExrHalfGreyAndMissingChannels) {
    const std::vector<float> y = {0.25f, 0.5f, 1.0f, 2.0f, 0.125f, -1.0f};
    testsupport::writeExr(path("grey.exr"), testsupport::exrHeader(3, 2, {"Y"}, Imf::HALF), {"Y"}, {y});
    EXPECT_EQ(read(path("grey.exr")), interleave(y, y, y));

    const std::vector<float> red = {0.1f, 0.2f, 0.3f, 0.4f};
    testsupport::writeExr(path("red.exr"), testsupport::exrHeader(2, 2, {"R"}), {"R"}, {red});
    EXPECT_EQ(read(path("red.exr")), interleave(red, std::vector<float>(4, 0.0f), std::vector<float>(4, 0.0f)));

    Imf::Header shifted = testsupport::exrHeader(2, 2, {"R", "G", "B"});
    shifted.dataWindow() = Imath::Box2i(Imath::V2i(10, -3), Imath::V2i(11, -2));
    testsupport::writeExr(path("shifted.exr"), shifted, {"R", "G", "B"}, {red, red, red});
    EXPECT_EQ(read(path("shifted.exr")), interleave(red, red, red));
}

// Luminance/chroma files, subsampled, are converted to RGB exactly as the library's RGBA
// interface converts them.
TEST_F(ImageFiles, ExrLuminanceChromaAsTheRgbaInterfaceConvertsIt) {
    const int w = 16, h = 8;
    std::vector<Imf::Rgba> pixels(w * h);
    for (int i = 0; i < w * h; i++) pixels[i] = Imf::Rgba(0.2f + 0.05f * (i % w), 0.8f - 0.1f * (i / w), 0.5f, 1.0f);
    {
        Imf::RgbaOutputFile out(path("yc.exr").c_str(), w, h, Imf::WRITE_YC);
        out.setFrameBuffer(pixels.data(), 1, w);
        out.writePixels(h);
    }
    std::vector<Imf::Rgba> expected(w * h);
    Imf::RgbaInputFile in(path("yc.exr").c_str());
    in.setFrameBuffer(expected.data(), 1, w);
    in.readPixels(0, h - 1);
    std::vector<float> want;
    for (const Imf::Rgba &p : expected) want.insert(want.end(), {float(p.r), float(p.g), float(p.b)});
    const std::vector<float> got = read(path("yc.exr"));
    EXPECT_EQ(got, want);
    EXPECT_NE(got[0], got[1]);  // colour, not grey
}

// Every part, and every layer of a part, is an image of its own: "file.exr" first, then
// "file.exr [part]" or "file.exr [layer]".
TEST_F(ImageFiles, ExrPartsAndLayersAreImagesOfTheirOwn) {
    const std::vector<float> a(4, 0.25f), b(4, 0.5f), c(4, 0.75f);
    testsupport::writeExr(path("layers.exr"), testsupport::exrHeader(2, 2, {"R", "G", "B", "left.R", "left.G", "left.B", "Z", "depth.Z"}),
                   {"R", "G", "B", "left.R", "left.G", "left.B", "Z", "depth.Z"}, {a, a, a, b, c, b, a, a});
    std::vector<ImageHeader> entries = list(path("layers.exr"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "layers.exr");
    EXPECT_EQ(entries[1].name, "layers.exr [left]");
    EXPECT_EQ(decoded(path("layers.exr"), entries[1]), interleave(b, c, b));

    // Layer channels only: the first layer is "file.exr".
    testsupport::writeExr(path("only.exr"), testsupport::exrHeader(2, 2, {"diffuse.R", "diffuse.G", "diffuse.B", "specular.R"}),
                   {"diffuse.R", "diffuse.G", "diffuse.B", "specular.R"}, {c, b, a, b});
    entries = list(path("only.exr"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "only.exr");
    EXPECT_EQ(entries[1].name, "only.exr [specular]");
    EXPECT_EQ(decoded(path("only.exr"), entries[0]), interleave(c, b, a));

    // Two parts, the second named.
    std::vector<Imf::Header> headers = {testsupport::exrHeader(2, 2, {"R", "G", "B"}), testsupport::exrHeader(2, 2, {"R", "G", "B"})};
    headers[0].setName("beauty");
    headers[0].setType(Imf::SCANLINEIMAGE);
    headers[1].setName("shadow");
    headers[1].setType(Imf::SCANLINEIMAGE);
    {
        Imf::MultiPartOutputFile out(path("parts.exr").c_str(), headers.data(), 2);
        std::vector<std::vector<float>> first = {a, b, c}, second = {c, c, a};
        for (int p = 0; p < 2; p++) {
            Imf::OutputPart part(out, p);
            part.setFrameBuffer(testsupport::exrFrame({"R", "G", "B"}, p == 0 ? first : second, headers[p].dataWindow()));
            part.writePixels(2);
        }
    }
    entries = list(path("parts.exr"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "parts.exr");
    EXPECT_EQ(entries[1].name, "parts.exr [shadow]");
    EXPECT_EQ(decoded(path("parts.exr"), entries[1]), interleave(c, c, a));
}

// Tiled files, mip-mapped and rip-mapped too, give their full-resolution level.
TEST_F(ImageFiles, ExrTiledAndMipMappedGiveTheFullResolution) {
    const int w = 37, h = 21;
    std::vector<float> r = ramp(w * h, 0.0f, 2.0f), g = ramp(w * h, 1.0f, 0.0f), b(w * h, 0.125f);
    for (const Imf::LevelMode mode : {Imf::ONE_LEVEL, Imf::MIPMAP_LEVELS, Imf::RIPMAP_LEVELS}) {
        SCOPED_TRACE(mode);
        Imf::Header header = testsupport::exrHeader(w, h, {"R", "G", "B"}, Imf::HALF);
        header.setTileDescription(Imf::TileDescription(8, 8, mode));
        const std::string file = path("tiled" + std::to_string(mode) + ".exr");
        {
            Imf::TiledOutputFile out(file.c_str(), header);
            std::vector<std::vector<float>> planes = {r, g, b};
            for (int ly = 0; ly < (mode == Imf::RIPMAP_LEVELS ? out.numYLevels() : 1); ly++)
                for (int lx = 0; lx < (mode == Imf::ONE_LEVEL ? 1 : out.numXLevels()); lx++) {
                    if (mode == Imf::MIPMAP_LEVELS && lx >= out.numLevels()) break;
                    const int level = mode == Imf::RIPMAP_LEVELS ? ly : lx;
                    const Imath::Box2i window = mode == Imf::RIPMAP_LEVELS ? out.dataWindowForLevel(lx, ly) : out.dataWindowForLevel(level);
                    // Every level holds the top-left corner of the full image, scaled by nothing.
                    std::vector<std::vector<float>> level_planes(3);
                    const int lw = window.max.x + 1, lh = window.max.y + 1;
                    for (int c = 0; c < 3; c++)
                        for (int y = 0; y < lh; y++)
                            for (int x = 0; x < lw; x++) level_planes[c].push_back(planes[c][y * w + x] + (lx + ly) * 10.0f);
                    std::vector<std::vector<half>> halves;
                    out.setFrameBuffer(testsupport::exrFrame({"R", "G", "B"}, level_planes, window, Imf::HALF, &halves));
                    if (mode == Imf::RIPMAP_LEVELS) out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
                    else out.writeTiles(0, out.numXTiles(level) - 1, 0, out.numYTiles(level) - 1, level);
                }
        }
        std::vector<float> want;
        for (int i = 0; i < w * h; i++) want.insert(want.end(), {float(half(r[i])), float(half(g[i])), float(half(b[i]))});
        EXPECT_EQ(read(file), want);
    }
}

// Every compression, whichever of the library's readers decodes it: the values are those the
// library's own C++ reader gives (the lossy ones change them).
TEST_F(ImageFiles, ExrEveryCompressionReadsAsTheLibraryDecodesIt) {
    const int w = 37, h = 21;
    std::vector<float> r = ramp(w * h, 0.0f, 2.0f), g = ramp(w * h, 1.0f, 0.0f), b = ramp(w * h, 0.25f, 0.5f);
    for (int c = 0; c < Imf::NUM_COMPRESSION_METHODS; c++) {
        SCOPED_TRACE(c);
        Imf::Header header = testsupport::exrHeader(w, h, {"R", "G", "B"}, Imf::HALF);
        header.compression() = static_cast<Imf::Compression>(c);
        const std::string file = path("c" + std::to_string(c) + ".exr");
        testsupport::writeExr(file, header, {"R", "G", "B"}, {r, g, b});
        std::vector<std::vector<float>> planes(3, std::vector<float>(w * h));
        Imf::InputFile in(file.c_str());
        in.setFrameBuffer(testsupport::exrFrame({"R", "G", "B"}, planes, in.header().dataWindow()));
        in.readPixels(0, h - 1);
        EXPECT_EQ(read(file), interleave(planes[0], planes[1], planes[2]));
    }
}

// Subsampled R, G or B (only luminance/chroma images are meant to be subsampled): said so, not
// called damaged.
TEST_F(ImageFiles, ExrSubsampledColourChannelsAreRefusedAsNotSupported) {
    Imf::Header header(8, 8);
    header.channels().insert("R", Imf::Channel(Imf::FLOAT, 2, 2));
    header.channels().insert("G", Imf::Channel(Imf::FLOAT));
    std::vector<float> r(16, 0.5f), g(64, 0.25f);
    {
        Imf::OutputFile out(path("sub.exr").c_str(), header);
        Imf::FrameBuffer frame;
        frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(r.data()), 4, 4 * 4, 2, 2));
        frame.insert("G", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(g.data()), 4, 4 * 8));
        out.setFrameBuffer(frame);
        out.writePixels(8);
    }
    EXPECT_EQ(failure(path("sub.exr")), "not supported: subsampled R, G or B channels (only luminance/chroma images may be subsampled)");
}

// A single-part OpenEXR file with its first block of image data replaced by `data`: the offset
// table (after the header) is moved on for the blocks after it.
std::string withFirstBlock(const std::string &exr, bool tiled, const std::string &data) {
    size_t at = 8;  // past the magic number and version
    while (exr[at] != '\0') {
        at = exr.find('\0', at) + 1;  // the attribute's name
        at = exr.find('\0', at) + 1;  // its type
        int32_t size;
        memcpy(&size, &exr[at], 4);
        at += 4 + static_cast<size_t>(size);
    }
    const size_t table = at + 1;
    uint64_t first;
    memcpy(&first, &exr[table], 8);
    const size_t lead = tiled ? 16 : 4;  // tile x, y, level x, y; or the first line
    int32_t oldSize;
    memcpy(&oldSize, &exr[first + lead], 4);
    const int64_t delta = static_cast<int64_t>(data.size()) - oldSize;
    std::string out = exr.substr(0, first + lead);
    const int32_t newSize = static_cast<int32_t>(data.size());
    out.append(reinterpret_cast<const char *>(&newSize), 4).append(data).append(exr.substr(first + lead + 4 + oldSize));
    for (size_t entry = table; entry < first; entry += 8) {
        uint64_t offset;
        memcpy(&offset, &out[entry], 8);
        if (offset > first) offset += delta;
        memcpy(&out[entry], &offset, 8);
    }
    return out;
}

// A block that decompresses to fewer bytes than it declares: this version's C++ reader hands
// back what its buffer held before (values never written, different from run to run), so the
// file must be refused as damaged.
TEST_F(ImageFiles, ExrBlocksDecompressingShortAreDamaged) {
    const int w = 16, h = 16;
    std::vector<float> r = ramp(w * h, 0.0f, 2.0f), g = ramp(w * h, 1.0f, 0.0f), b(w * h, 0.5f);
    // Half the bytes of a block of RGB halves of `lines` lines, as the compressor stores them.
    auto halfABlock = [&](Imf::Compression compression, int lines) {
        const std::string raw(static_cast<size_t>(w * lines * 3 * 2 / 2), '\0');
        std::string block;
        if (compression == Imf::RLE_COMPRESSION) {
            for (size_t i = 0; i < raw.size(); i += 127)  // literal runs
                block += static_cast<char>(-static_cast<int>(std::min<size_t>(127, raw.size() - i))), block += raw.substr(i, 127);
        } else if (compression == Imf::ZIP_COMPRESSION) {
            block.resize(compressBound(raw.size()));
            uLongf bytes = block.size();
            EXPECT_EQ(compress(reinterpret_cast<Bytef *>(&block[0]), &bytes, reinterpret_cast<const Bytef *>(raw.data()), raw.size()), Z_OK);
            block.resize(bytes);
        } else {
            block = raw;
        }
        return block;
    };
    const std::string decoding = "damaged: its image data cannot be decoded";
    const struct {
        const char *name;
        Imf::Compression compression;
        bool tiled;
        int linesABlock;
        std::string message;  // after the file's name and ": " where the listing refuses it
        bool listed;
        bool lumaChroma = false;  // written by the RGBA interface as luminance and subsampled chroma
    } cases[] = {
        {"rle-lines", Imf::RLE_COMPRESSION, false, 1, decoding, true},
        {"zip-luminance-chroma", Imf::ZIP_COMPRESSION, false, 8, decoding, true, true},  // subsampled: 768 bytes a block
        {"rle-tiles", Imf::RLE_COMPRESSION, true, 16, decoding, true},
        {"zip-lines", Imf::ZIP_COMPRESSION, false, 16, decoding, true},
        {"zip-tiles", Imf::ZIP_COMPRESSION, true, 16, decoding, true},
        // Stored blocks must have their size exactly, which the listing checks.
        {"none-lines", Imf::NO_COMPRESSION, false, 1, "damaged: a block of its uncompressed image data is not the size of its pixels", false},
        {"none-tiles", Imf::NO_COMPRESSION, true, 16, "damaged: a block of its uncompressed image data is not the size of its pixels", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Imf::Header header = testsupport::exrHeader(w, h, {"R", "G", "B"}, Imf::HALF);
        header.compression() = c.compression;
        const std::string whole = path(std::string(c.name) + ".exr");
        if (c.lumaChroma) {
            std::vector<Imf::Rgba> pixels;
            for (int i = 0; i < w * h; i++) pixels.emplace_back(r[i], g[i], b[i], 1.0f);
            Imf::RgbaOutputFile out(whole.c_str(), w, h, Imf::WRITE_YC, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, c.compression);
            out.setFrameBuffer(pixels.data(), 1, w);
            out.writePixels(h);
        } else if (c.tiled) {
            header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
            Imf::TiledOutputFile out(whole.c_str(), header);
            std::vector<std::vector<float>> planes = {r, g, b};
            std::vector<std::vector<half>> halves;
            out.setFrameBuffer(testsupport::exrFrame({"R", "G", "B"}, planes, header.dataWindow(), Imf::HALF, &halves));
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        } else {
            testsupport::writeExr(whole, header, {"R", "G", "B"}, {r, g, b});
        }
        EXPECT_EQ(read(whole).size(), static_cast<size_t>(w * h * 3));  // the file as written reads
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string cut = path(std::string(c.name) + "-short.exr");
        std::ofstream(cut, std::ios::binary) << withFirstBlock(bytes, c.tiled, halfABlock(c.compression, c.linesABlock));
        EXPECT_EQ(failure(cut), c.message);
    }
}

TEST_F(ImageFiles, ExrDeepDataIsRefused) {
    Imf::Header header = testsupport::exrHeader(2, 2, {"R", "G", "B", "Z"});
    header.setType(Imf::DEEPSCANLINE);
    header.compression() = Imf::ZIPS_COMPRESSION;
    {
        // One sample a pixel, of each channel.
        Imf::DeepScanLineOutputFile out(path("deep.exr").c_str(), header);
        std::vector<unsigned int> counts(4, 1);
        std::vector<float> samples(4, 0.5f);
        std::vector<float *> pointers(4);
        for (int i = 0; i < 4; i++) pointers[i] = &samples[i];
        Imf::DeepFrameBuffer frame;
        frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char *>(counts.data()), sizeof(unsigned), 2 * sizeof(unsigned)));
        for (const char *name : {"R", "G", "B", "Z"})
            frame.insert(name, Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char *>(pointers.data()), sizeof(float *), 2 * sizeof(float *), sizeof(float)));
        out.setFrameBuffer(frame);
        out.writePixels(2);
    }
    EXPECT_EQ(failure(path("deep.exr")), "not supported: deep OpenEXR data (flatten it to a plain image first)");
}

// The other formats through OpenImageIO: integer samples v of n bits enter as v / (2^n - 1),
// float samples as stored, grey as R = G = B, alpha ignored (never multiplied in).
TEST_F(ImageFiles, OtherFormatsEnterAsLinearValues) {
    struct Case {
        const char *file;
        OIIO::TypeDesc type;
        int channels;
    } cases[] = {
        {"rgb8.png", OIIO::TypeDesc::UINT8, 3},    {"rgba16.png", OIIO::TypeDesc::UINT16, 4},
        {"grey8.png", OIIO::TypeDesc::UINT8, 1},   {"grey16.tif", OIIO::TypeDesc::UINT16, 1},
        {"rgb16.tif", OIIO::TypeDesc::UINT16, 3},  {"rgbf.tif", OIIO::TypeDesc::FLOAT, 3},
        {"rgb8.bmp", OIIO::TypeDesc::UINT8, 3},    {"rgb8.tga", OIIO::TypeDesc::UINT8, 3},
        {"rgb8.ppm", OIIO::TypeDesc::UINT8, 3},    {"rgb16.png", OIIO::TypeDesc::UINT16, 3},
        {"rgba8.tga", OIIO::TypeDesc::UINT8, 4},   {"grey8.tga", OIIO::TypeDesc::UINT8, 1},
    };
    const int w = 7, h = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const bool integer = !c.type.is_floating_point();
        const double top = c.type == OIIO::TypeDesc::UINT8 ? 255.0 : 65535.0;
        std::vector<float> written;  // as the file holds them
        std::vector<uint16_t> samples;
        for (int i = 0; i < w * h * c.channels; i++) {
            const int v = (i * 2654435761u) % (c.type == OIIO::TypeDesc::UINT8 ? 256 : 65536);
            samples.push_back(static_cast<uint16_t>(v));
            written.push_back(integer ? static_cast<float>(v) : static_cast<float>(v) / 300.0f - 0.5f);
        }
        if (c.channels == 4) written[3] = samples[3] = 0;  // a transparent pixel keeps its colour
        auto out = OIIO::ImageOutput::create(c.file);
        ASSERT_TRUE(out);
        OIIO::ImageSpec header(w, h, c.channels, c.type);
        header.attribute("oiio:UnassociatedAlpha", 1);  // the samples as given, not divided by alpha
        ASSERT_TRUE(out->open(path(c.file), header)) << out->geterror();
        std::vector<uint8_t> bytes8(samples.begin(), samples.end());
        const void *data = c.type == OIIO::TypeDesc::UINT8 ? static_cast<const void *>(bytes8.data())
                           : integer                        ? static_cast<const void *>(samples.data())
                                                            : static_cast<const void *>(written.data());
        ASSERT_TRUE(out->write_image(c.type, data)) << out->geterror();
        out->close();
        std::vector<float> want;
        for (int p = 0; p < w * h; p++)
            for (int k = 0; k < 3; k++) {
                const float v = written[p * c.channels + (c.channels == 1 ? 0 : k)];
                want.push_back(integer ? static_cast<float>(v) / static_cast<float>(top) : v);
            }
        EXPECT_EQ(read(path(c.file)), want);
    }
}

// A TIFF of 8-bit RGB written by hand, its three colour planes stored apart in PackBits strips
// of `rowsPerStrip` lines (OpenImageIO writes such planes a line a strip).
std::string planarTiff(uint32_t w, uint32_t h, uint32_t rowsPerStrip, const std::vector<uint8_t> &rgb) {
    const uint32_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    std::string file("II*\0\0\0\0\0", 8);
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) file += static_cast<char>(v >> (8 * i));
    };
    std::vector<uint32_t> offsets, counts;
    for (uint32_t plane = 0; plane < 3; plane++)
        for (uint32_t strip = 0; strip < strips; strip++) {
            offsets.push_back(static_cast<uint32_t>(file.size()));
            for (uint32_t y = strip * rowsPerStrip; y < std::min(h, (strip + 1) * rowsPerStrip); y++)
                for (uint32_t x0 = 0; x0 < w; x0 += 128) {
                    const uint32_t run = std::min(128u, w - x0);
                    file += static_cast<char>(run - 1);  // a literal run
                    for (uint32_t x = x0; x < x0 + run; x++) file += static_cast<char>(rgb[(y * w + x) * 3 + plane]);
                }
            counts.push_back(static_cast<uint32_t>(file.size()) - offsets.back());
        }
    const uint32_t arrays = static_cast<uint32_t>(file.size());
    for (uint32_t v : offsets) put(v, 4);
    for (uint32_t v : counts) put(v, 4);
    put(8, 2), put(8, 2), put(8, 2);
    const uint32_t directory = static_cast<uint32_t>(file.size());
    file.replace(4, 4, std::string{static_cast<char>(directory), static_cast<char>(directory >> 8),
                                   static_cast<char>(directory >> 16), static_cast<char>(directory >> 24)});
    const uint32_t n = 3 * strips;
    const uint32_t entries[][4] = {  // tag, type (3 short, 4 long), count, value or offset
        {256, 4, 1, w},        {257, 4, 1, h},      {258, 3, 3, arrays + 8 * n},      {259, 3, 1, 32773},
        {262, 3, 1, 2},        {273, 4, n, arrays}, {277, 3, 1, 3},                   {278, 4, 1, rowsPerStrip},
        {279, 4, n, arrays + 4 * n}, {284, 3, 1, 2},
    };
    put(sizeof entries / sizeof entries[0], 2);
    for (const auto &e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4), put(e[3], 4);
    put(0, 4);
    return file;
}

// Compressed strips of planes: OpenImageIO reads them in order only, not a band of lines at a
// time.
TEST_F(ImageFiles, ATiffOfSeparatePlanesInStripsIsRead) {
    const uint32_t w = 40, h = 150;
    std::vector<uint8_t> samples(w * h * 3);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<uint8_t>((i * 2654435761u) >> 7);
    std::ofstream(path("planes.tif"), std::ios::binary) << planarTiff(w, h, 21, samples);
    std::vector<float> want;
    for (uint8_t v : samples) want.push_back(static_cast<float>(v) / 255.0f);
    EXPECT_EQ(read(path("planes.tif")), want);
}

// A strip declaring far more lines than the image has: libtiff takes a strip of the image's own
// lines (OpenImageIO took a buffer of the whole declared strip, 3 GB for this 6-line image).
TEST_F(ImageFiles, ATiffStripLongerThanItsImageIsReadWithinTheImage) {
    const uint32_t w = 45569, h = 6;
    std::vector<uint8_t> samples(w * h * 3);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<uint8_t>(i % 251);
    std::ofstream(path("long.tif"), std::ios::binary) << planarTiff(w, h, 65286, samples);
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    const std::vector<float> got = read(path("long.tif"));
    getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(got.size(), samples.size());
    for (size_t i = 0; i < samples.size(); i += 997) EXPECT_EQ(got[i], static_cast<float>(samples[i]) / 255.0f) << i;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes taken";
}

// A 2 x 2 BMP of 24-bit pixels with an information header of `headerBytes` (12: OS/2 1.x's
// 16-bit sizes; from 16 on: Windows' fields in order, zeros after the first 40 bytes).
std::string bmpWithHeader(uint32_t headerBytes, const uint8_t bgrBottomUp[12]) {
    auto put = [](std::string &to, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) to += static_cast<char>(v >> (8 * i));
    };
    std::string info;
    put(info, headerBytes, 4);
    if (headerBytes == 12) {
        for (uint32_t v : {2, 2, 1, 24}) put(info, v, 2);  // width, height, planes, bits a pixel
    } else {
        put(info, 2, 4), put(info, 2, 4), put(info, 1, 2), put(info, 24, 2);
        for (uint32_t v : {0, 16, 2835, 2835, 0, 0}) put(info, v, 4);  // compression, size, resolution, colours
        info.resize(headerBytes, '\0');
    }
    std::string file = "BM";
    put(file, 14 + headerBytes + 16, 4), put(file, 0, 4), put(file, 14 + headerBytes, 4);
    file += info;
    for (int row = 0; row < 2; row++) file.append(reinterpret_cast<const char *>(bgrBottomUp + 6 * row), 6).append(2, '\0');
    return file;
}

// OpenImageIO's BMP reader sets the image's fields only from the information headers it knows;
// from another it would go on with them unset, so such files are refused before it opens them.
TEST_F(ImageFiles, BmpInformationHeadersTheReaderKnowsAreReadOthersRefused) {
    const uint8_t bgr[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 51, 102, 153};  // bottom row first
    // Read top row first: blue, (153, 102, 51); then red, green.
    std::vector<float> want;
    for (int v : {0, 0, 255, 153, 102, 51, 255, 0, 0, 0, 255, 0}) want.push_back(static_cast<float>(v) / 255.0f);
    const struct {
        uint32_t headerBytes;
        const char *message;  // "" where the file is read
    } cases[] = {
        {12, ""}, {40, ""}, {52, ""}, {56, ""}, {108, ""}, {124, ""},
        {16, "not supported: an OS/2 2.x BMP file"},
        {64, "not supported: an OS/2 2.x BMP file"},
        {200, "damaged or not supported: a BMP header of 200 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headerBytes);
        const std::string file = path("h" + std::to_string(c.headerBytes) + ".bmp");
        std::ofstream(file, std::ios::binary) << bmpWithHeader(c.headerBytes, bgr);
        if (*c.message) {
            EXPECT_EQ(failure(file), c.message);
        } else {
            EXPECT_EQ(read(file), want);
        }
    }
    std::ofstream(path("cut.bmp"), std::ios::binary) << bmpWithHeader(40, bgr).substr(0, 16);
    EXPECT_EQ(failure(path("cut.bmp")), "truncated: the file ends before its BMP header does");
}

// An ICC profile of one 'desc' tag of multi-localised text: one English record, its string at
// `stringOffset` from the tag's start (28: right after the record).
std::vector<unsigned char> iccProfile(uint32_t stringOffset, uint32_t tagBytes = 36) {
    std::vector<unsigned char> p(128 + 4 + 12 + 36, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) p[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put(0, static_cast<uint32_t>(p.size()));
    put(8, 0x02100000);  // version 2.1, a monitor's RGB profile to XYZ, D50 (libpng checks these)
    memcpy(&p[12], "mntr", 4), memcpy(&p[16], "RGB ", 4), memcpy(&p[20], "XYZ ", 4);
    put(68, 0xf6d6), put(72, 0x10000), put(76, 0xd32d);
    memcpy(&p[36], "acsp", 4);
    put(128, 1);                                    // one tag
    memcpy(&p[132], "desc", 4), put(136, 144), put(140, tagBytes);
    memcpy(&p[144], "mluc", 4), put(152, 1), put(156, 12);  // one record of 12 bytes
    p[160] = 'e', p[161] = 'n', p[162] = 'U', p[163] = 'S';
    put(164, 8), put(168, stringOffset);              // 8 bytes: "test" in UTF-16
    for (int i = 0; i < 4; i++) p[144 + 28 + 2 * i + 1] = static_cast<unsigned char>("test"[i]);
    return p;
}

// OpenImageIO follows the lengths and offsets of a JPEG's or a PNG's embedded ICC profile as it
// opens the file (an offset of 2 GB crashed it), so a profile must fit first; a sound one is read.
TEST_F(ImageFiles, AnIccProfileMustFitBeforeTheReaderOpensTheFile) {
    const struct {
        const char *name;
        std::vector<unsigned char> profile;
        bool fits;
        bool png = true;  // libpng checks the table of tags itself, and writes no such file
    } cases[] = {
        {"sound", iccProfile(28), true},
        {"string-far-past-the-end", iccProfile(0x8000001c), false},
        {"string-just-past-the-end", iccProfile(29), false},
        {"tag-past-the-end", iccProfile(28, 37), false, false},
    };
    for (const auto &c : cases)
    for (const char *extension : {".jpg", ".png"}) {
        if (std::string(extension) == ".png" && !c.png) continue;
        SCOPED_TRACE(std::string(c.name) + extension);
        const std::string file = path(c.name + std::string(extension));
        auto out = OIIO::ImageOutput::create(file);
        ASSERT_TRUE(out);
        OIIO::ImageSpec header(4, 4, 3, OIIO::TypeDesc::UINT8);
        header.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(c.profile.size())), c.profile.data());
        ASSERT_TRUE(out->open(file, header)) << out->geterror();
        const std::vector<uint8_t> grey(4 * 4 * 3, 128);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
        out->close();
        EXPECT_EQ(failure(file), c.fits ? "" : "damaged: its embedded ICC colour profile is not valid");
    }
}

// A JPEG's profile may come in several APP2 markers, numbered: it is put together in the order of
// their numbers, and judged whole, as OpenImageIO judges it; where a number is missing or twice,
// there is no profile, and the file is read.
TEST_F(ImageFiles, AnIccProfileInSeveralJpegMarkersIsJudgedWhole) {
    // A plain JPEG, and markers holding a profile's bytes from `from` to `to` as piece `number` of `count`.
    auto out = OIIO::ImageOutput::create("plain.jpg");
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path("plain.jpg"), OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8)));
    const std::vector<uint8_t> grey(4 * 4 * 3, 128);
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
    out->close();
    std::ifstream in(path("plain.jpg"), std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(in)), {});
    auto piece = [](const std::vector<unsigned char> &profile, size_t from, size_t to, int number, int count) {
        const size_t length = 2 + 14 + (to - from);
        std::string m = {'\xff', '\xe2', static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
        m += std::string("ICC_PROFILE\0", 12) + static_cast<char>(number) + static_cast<char>(count);
        return m + std::string(profile.begin() + from, profile.begin() + to);
    };
    // The damage lies in the last piece: the text's offset, at 168 of the profile.
    const std::vector<unsigned char> sound = iccProfile(28), damaged = iccProfile(0x8000001c);
    const struct {
        const char *name;
        const std::vector<unsigned char> &profile;
        int order[3];
        bool read;
    } cases[] = {
        {"sound, in order", sound, {1, 2, 3}, true},
        {"sound, out of order", sound, {3, 1, 2}, true},
        {"damaged, in order", damaged, {1, 2, 3}, false},
        {"damaged, out of order", damaged, {2, 3, 1}, false},
        {"damaged, a number twice", damaged, {1, 1, 3}, true},
        {"damaged, a number past the count", damaged, {1, 2, 4}, true},
    };
    const size_t cuts[4] = {0, 60, 150, sound.size()};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string markers;
        for (int i = 0; i < 3; i++) {
            const int n = c.order[i];
            const int part = std::min(n, 3) - 1;  // which bytes: a wrong number still carries a piece
            markers += piece(c.profile, cuts[part], cuts[part + 1], n, 3);
        }
        std::ofstream(path("pieces.jpg"), std::ios::binary | std::ios::trunc) << plain.substr(0, 2) << markers << plain.substr(2);
        EXPECT_EQ(failure(path("pieces.jpg")), c.read ? "" : "damaged: its embedded ICC colour profile is not valid");
    }
}

// 16-bit PNM (big-endian samples) and PFM (little-endian floats, bottom row first), written by
// hand, since OpenImageIO writes neither. OpenImageIO 2.4 rescales 16-bit PNM samples by
// 65535 / 65536, so the largest read one step low; the rest are exact.
TEST_F(ImageFiles, SixteenBitPnmAndPfm) {
    std::string ppm = "P6\n2 2\n65535\n";
    const uint16_t samples[12] = {0, 1, 65535, 32768, 300, 65534, 7, 8, 9, 10, 11, 12};
    for (uint16_t v : samples) ppm += {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
    std::ofstream(path("deep.ppm"), std::ios::binary) << ppm;
    const std::vector<float> got = read(path("deep.ppm"));
    ASSERT_EQ(got.size(), 12u);
    for (int i = 0; i < 12; i++) {
        const float exact = static_cast<float>(samples[i]) / 65535.0f;
        if (samples[i] < 32768) EXPECT_EQ(got[i], exact) << i;
        else EXPECT_NEAR(got[i], exact, 1.0 / 65535) << i;
    }
    std::vector<float> want;

    std::string pfm = "PF\n2 2\n-1.0\n";
    const float top[6] = {0.5f, -1.0f, 3.25f, 1e-3f, 2.0f, 0.0f}, bottom[6] = {7.0f, 8.0f, 9.0f, -0.5f, 0.25f, 1.5f};
    for (const float *row : {bottom, top})
        for (int i = 0; i < 6; i++) pfm.append(reinterpret_cast<const char *>(&row[i]), 4);
    std::ofstream(path("float.pfm"), std::ios::binary) << pfm;
    want.assign(top, top + 6);
    want.insert(want.end(), bottom, bottom + 6);
    EXPECT_EQ(read(path("float.pfm")), want);
}

// A header is walked a byte at a time through blocks of 64 KiB: every byte reads the same in
// whichever order it is asked for, across the blocks' borders and at the file's end; and a PNM
// header whose size straddles such a border (behind a long comment) is read.
TEST_F(ImageFiles, HeadersAreWalkedAcrossTheBlocksTheyAreReadIn) {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 7) % 251);
    std::ofstream(path("bytes.bin"), std::ios::binary) << bytes;
    standin::SourceFile file;
    std::string why;
    ASSERT_TRUE(standin::openSource(path("bytes.bin"), file, why)) << why;
    standin::SourceBytes walk(file);
    for (uint64_t at : {0, 65535, 65536, 65537, 131071, 131072, 10, 199999, 65536, 70000, 3}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(walk.at(at), static_cast<unsigned char>(bytes[at]));
    }
    EXPECT_EQ(walk.at(200000), -1);
    EXPECT_EQ(walk.at(1), static_cast<unsigned char>(bytes[1]));  // and on after the end

    // "P6", a comment to just short of 64 KiB, then "# \n2 ..." with the width's digit at 65536.
    std::string ppm = "P6\n#" + std::string(65536 - 4 - 1, 'x') + "\n2 1\n255\n";
    ASSERT_EQ(ppm[65536], '2');
    ppm += std::string("\x00\x80\xff\xff\x80\x00", 6);
    std::ofstream(path("commented.ppm"), std::ios::binary) << ppm;
    EXPECT_EQ(read(path("commented.ppm")), (std::vector<float>{0.0f, 128 / 255.0f, 1.0f, 1.0f, 128 / 255.0f, 0.0f}));
}

// Radiance HDR files read as OpenImageIO decodes them, flat lines (an image narrower than 8) and
// run-length ones; and the lines are walked before they are decoded: a run of no length or past
// its line is damaged, a flat line after run-length ones (which the decoder would put back at
// the first line) is not supported, a file cut short is truncated (the decoder would pad it).
TEST_F(ImageFiles, RadianceHdrLinesAreWalkedThenDecodedAsOpenImageIODoes) {
    // Flat, one run-length band, and bands of 64 lines decoded at once.
    for (const auto &[w, h] : {std::pair{5, 3}, std::pair{64, 3}, std::pair{64, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<float> values(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<float>((i * 7919) % 1000) / 97.0f;
        auto out = OIIO::ImageOutput::create("a.hdr");
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->open(path("written.hdr"), OIIO::ImageSpec(w, h, 3, OIIO::TypeDesc::FLOAT)));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
        out->close();
        auto in = OIIO::ImageInput::open(path("written.hdr"));
        ASSERT_TRUE(in);
        std::vector<float> want(values.size());
        ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, want.data()));
        EXPECT_EQ(bits(read(path("written.hdr"))), bits(want));
    }
    // Two lines of 8 pixels by hand: run-length lines are 2 2 0 8, then each channel's runs.
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n";
    auto runLine = [](const std::string &channel) {
        std::string line("\x02\x02\x00\x08", 4);
        for (int c = 0; c < 4; c++) line += channel;
        return line;
    };
    const std::string dump = std::string("\x08", 1) + "\x80\x81\x82\x83\x84\x85\x86\x87";  // eight values
    const std::string run = "\x88\x80";                                                 // the value 0x80, eight times
    const std::string flat(32, '\x80');
    const struct {
        const char *name;
        std::string lines, message;
    } cases[] = {
        {"dumps and runs", runLine(dump) + runLine(run), ""},
        {"a run of no length", runLine(dump) + runLine(std::string("\x00", 1) + run), "damaged: a run of its image data does not fit its line"},
        {"a run past the line", runLine(dump) + runLine("\x89\x80"), "damaged: a run of its image data does not fit its line"},
        {"a flat line after a run-length one", runLine(dump) + flat, "not supported: a Radiance HDR file of run-length lines and flat ones"},
        {"cut in a dump", runLine(dump) + runLine(dump).substr(0, 20), "truncated: the file ends before its image data does"},
        {"all flat", flat + flat, ""},
        {"flat, cut", flat + flat.substr(0, 30), "truncated: the file ends before its image data does"},
    };
    // A flat file whose later line begins as a run-length line does (2 2 0 8, at line 128, where
    // two bands of run-length lines would meet): read flat, as its first line says.
    std::string flats;
    for (int y = 0; y < 300; y++) flats += y == 128 ? std::string("\x02\x02\x00\x08", 4) + flat.substr(4) : flat;
    std::ofstream(path("flat.hdr"), std::ios::binary) << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 300 +X 8\n" << flats;
    std::vector<float> want(8 * 300 * 3, 0.5f);  // 128 x 2^(128 - 136)
    want[128 * 8 * 3] = want[128 * 8 * 3 + 1] = std::ldexp(1.0f, -127), want[128 * 8 * 3 + 2] = 0.0f;
    EXPECT_EQ(bits(read(path("flat.hdr"))), bits(want));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("lines.hdr"), std::ios::binary | std::ios::trunc) << header << c.lines;
        const std::string message = failure(path("lines.hdr"));
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(message.empty(), c.message.empty()) << message;
    }
}

// A file cut short is an error, never padded; so is a damaged one.
TEST_F(ImageFiles, FilesCutShortOrDamagedAreErrors) {
    const int w = 64, h = 48;
    std::vector<float> noise(w * h * 3);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<float>((i * 48271) % 1000) / 999.0f;
    for (const char *name : {"a.png", "a.tif", "a.jpg", "a.hdr", "a.bmp", "a.tga", "a.ppm", "a.exr"}) {
        auto out = OIIO::ImageOutput::create(name);
        ASSERT_TRUE(out) << name;
        OIIO::ImageSpec header(w, h, 3, std::string(name) == "a.hdr" || std::string(name) == "a.exr" ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8);
        if (std::string(name) == "a.tga") header.attribute("compression", "rle");
        ASSERT_TRUE(out->open(path(name), header));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, noise.data()));
        out->close();
        std::ifstream in(path(name), std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), {});
        for (const double part : {0.3, 0.6, 0.9}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(part));
            const std::string cut = path("cut-" + std::string(name));
            std::ofstream(cut, std::ios::binary) << whole.substr(0, static_cast<size_t>(whole.size() * part));
            const std::string message = failure(cut);
            EXPECT_TRUE(message.find("truncated") != std::string::npos || message.find("damaged") != std::string::npos) << message;
        }
    }
    // A PNG with a wrong checksum, and one whose text chunk claims 2 GB.
    std::ifstream in(path("a.png"), std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), {});
    std::string bad = png;
    bad[png.find("IDAT") + 20] ^= 0x55;
    std::ofstream(path("bad.png"), std::ios::binary) << bad;
    EXPECT_EQ(failure(path("bad.png")).rfind("damaged", 0), 0u) << failure(path("bad.png"));
    const std::string huge = png.substr(0, 33) + std::string("\x7f\xff\xff\xf0tEXtComment\0hello", 21);
    std::ofstream(path("huge.png"), std::ios::binary) << huge;  // 54 bytes
    EXPECT_EQ(failure(path("huge.png")), "truncated: a chunk of it runs 2147483623 bytes past the end of the file");
    // Cut between two chunks: before the closing IEND, and before the image data.
    std::ofstream(path("no-end.png"), std::ios::binary) << png.substr(0, png.size() - 12);
    std::ofstream(path("no-data.png"), std::ios::binary) << png.substr(0, png.find("IDAT") - 4);
    for (const char *name : {"no-end.png", "no-data.png"})
        EXPECT_EQ(failure(path(name)), "truncated: the file ends before its closing chunk (IEND)");
}

// The declared size is checked before any pixel memory is taken: a tiny file that declares a
// huge image is refused at once, naming the size and the limit.
TEST_F(ImageFiles, TheSizeLimitComesBeforeThePixels) {
    testsupport::writeExr(path("small.exr"), testsupport::exrHeader(30, 20, {"R", "G", "B"}), {"R", "G", "B"},
                   {std::vector<float>(600, 1.0f), std::vector<float>(600, 1.0f), std::vector<float>(600, 1.0f)});
    EXPECT_EQ(failure(path("small.exr"), 599),
              "too large: 30 x 20 pixels (600), more than the limit of 599 pixels (--max-pixels)");
    EXPECT_EQ(failure(path("small.exr"), 600), "");
    // A PPM header that declares 100000 x 100000 pixels, and nothing else.
    std::ofstream(path("huge.ppm"), std::ios::binary) << "P6\n100000 100000\n255\n";
    EXPECT_EQ(failure(path("huge.ppm")),
              "too large: 100000 x 100000 pixels (10000000000), more than the limit of 357913941 pixels (--max-pixels)");
    // A GIF's screen, which its reader takes as it opens the file.
    std::ofstream(path("huge.gif"), std::ios::binary) << std::string("GIF89a\x65\x64\x73\x65\0\0\0;", 14);
    EXPECT_EQ(failure(path("huge.gif")),
              "too large: 25701 x 25971 pixels (667480671), more than the limit of 357913941 pixels (--max-pixels)");
    EXPECT_EQ(failure(path("huge.gif"), uint64_t{1} << 32),
              "not supported: a GIF screen of 25701 x 25971 pixels, more than OpenImageIO's GIF reader takes");
}

// A header attribute declaring a value of about 2 GB in a file of a few hundred bytes is
// refused before the library takes that memory, in a single-part and in a multi-part file.
TEST_F(ImageFiles, AnOpenExrAttributeLargerThanTheFileIsRefusedBeforeItsMemoryIsTaken) {
    Imf::Header header = testsupport::exrHeader(2, 2, {"R", "G", "B"});
    header.insert("notes", Imf::StringAttribute("hello"));
    std::vector<float> plane(4, 0.5f);
    testsupport::writeExr(path("one.exr"), header, {"R", "G", "B"}, {plane, plane, plane});
    header.setName("beauty");
    header.setType(Imf::SCANLINEIMAGE);
    Imf::Header second = header;
    second.setName("shadow");
    {
        Imf::Header headers[] = {header, second};
        Imf::MultiPartOutputFile out(path("two.exr").c_str(), headers, 2);
        for (int p = 0; p < 2; p++) {
            Imf::OutputPart part(out, p);
            std::vector<std::vector<float>> planes = {plane, plane, plane};
            part.setFrameBuffer(testsupport::exrFrame({"R", "G", "B"}, planes, header.dataWindow()));
            part.writePixels(2);
        }
    }
    for (const char *name : {"one.exr", "two.exr"}) {
        SCOPED_TRACE(name);
        std::ifstream in(path(name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(failure(path(name)), "");
        // The last header's "notes" declares 0x7ffffff0 bytes.
        const size_t size = bytes.rfind(std::string("notes\0string\0", 13)) + 13;
        bytes.replace(size, 4, "\xf0\xff\xff\x7f", 4);
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        EXPECT_EQ(failure(path(name)), "damaged or truncated: its OpenEXR header runs past the end of the file");
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes taken";
    }
}

// A Cineon file must hold the samples its channels declare: the reader took a file that ends
// early as zeros, and a width of millions as the memory of that many pixels.
TEST_F(ImageFiles, ACineonFileMustHoldTheSamplesItsChannelsDeclare) {
    std::ifstream in(std::string(FUZZ_FINDINGS) + "/../seeds/oiio-containers/seed.cin", std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(seed.size(), 1024u);
    auto withBytes = [&](size_t at, const std::string &bytes) {
        std::string file = seed;
        file.replace(at, bytes.size(), bytes);
        std::ofstream(path("patched.cin"), std::ios::binary | std::ios::trunc) << file;
        return failure(path("patched.cin"));
    };
    EXPECT_EQ(withBytes(0, ""), "");
    // The third channel's width (big-endian, at 196 + 2 * 28 + 4), and the channel count at 193.
    EXPECT_EQ(withBytes(196 + 2 * 28 + 4, std::string("\0\0\0\x09", 4)), "truncated: the file ends before its image data does");
    EXPECT_EQ(withBytes(196 + 2 * 28 + 4, std::string("\0\x40\0\0", 4)), "truncated: the file ends before its image data does");
    EXPECT_EQ(withBytes(193, std::string("\0", 1)), "damaged: its Cineon header is not valid");
    std::ofstream(path("cut.cin"), std::ios::binary) << seed.substr(0, seed.size() - 1);
    EXPECT_EQ(failure(path("cut.cin")), "truncated: the file ends before its image data does");
}

// OpenImageIO's DDS reader scales each channel it reads by the bits of the channel's mask, and
// loops for ever on a mask of none. Which masks it reads depends on the pixel format's flags, as
// measured with oiiotool (a time-out of 2 s) for every flag that matters, one mask left empty at
// a time: such a file is read where that channel is not read, and refused where it is (the
// alarm ends the test should one reach the reader).
TEST_F(ImageFiles, ADdsChannelMustHaveBits) {
    enum : uint32_t { ALPHA_PIXELS = 0x1, ALPHA_ONLY = 0x2, RGB = 0x40, LUMINANCE = 0x20000 };
    auto ddsFile = [&](uint32_t flags, std::array<uint32_t, 4> masks) {
        std::string file(128 + 4 * 4 * 4, '\x5a');
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; i++) file[at + i] = static_cast<char>(v >> (8 * i));
        };
        std::fill(file.begin(), file.begin() + 128, '\0');
        file.replace(0, 4, "DDS ");
        put(4, 124), put(8, 0x1007), put(12, 4), put(16, 4);  // header size, flags, height, width
        put(76, 32), put(80, flags), put(88, 32);              // 32 bits a pixel
        for (int c = 0; c < 4; c++) put(92 + 4 * c, masks[c]);
        put(108, 0x1000);  // a texture
        std::ofstream(path("masks.dds"), std::ios::binary | std::ios::trunc) << file;
        return failure(path("masks.dds"));
    };
    // For the red, green, blue and alpha masks left empty in turn: 'x' refused, '.' read.
    const struct {
        uint32_t flags;
        const char *refused;
    } cases[] = {
        {RGB, "xxx."},
        {RGB | ALPHA_PIXELS, "xxxx"},
        {ALPHA_PIXELS, "xxxx"},
        {LUMINANCE, "x..."},
        {LUMINANCE | ALPHA_PIXELS, "x..x"},
        {LUMINANCE | RGB, "x..."},
        {LUMINANCE | ALPHA_ONLY, "x..."},
        {LUMINANCE | ALPHA_ONLY | ALPHA_PIXELS, "x..x"},
        {ALPHA_ONLY, "...x"},
        {ALPHA_ONLY | RGB, "...x"},
        {ALPHA_ONLY | ALPHA_PIXELS, ".x.x"},
        {ALPHA_ONLY | ALPHA_PIXELS | RGB, ".x.x"},
    };
    const std::array<uint32_t, 4> full = {0xff0000, 0xff00, 0xff, 0xff000000};
    alarm(60);
    for (const auto &c : cases) {
        EXPECT_EQ(ddsFile(c.flags, full), "") << std::hex << "flags " << c.flags;
        for (int empty = 0; empty < 4; empty++) {
            std::array<uint32_t, 4> masks = full;
            masks[empty] = 0;
            EXPECT_EQ(ddsFile(c.flags, masks), c.refused[empty] == 'x' ? "damaged: its DDS pixel format gives a channel no bits" : "")
                << std::hex << "flags " << c.flags << ", mask " << "RGBA"[empty] << " empty";
        }
    }
    alarm(0);
}

// What the image fuzzer found, kept among its seeds: each is refused in one line, taking little
// memory (the DPX file made OpenImageIO's DPX reader take 5 GB and 10 s, the SGI file made its SGI
// reader abort: neither format is read; the BMP and DDS files crash its readers or never end, the HEIF file
// makes its reader read past its buffers; the TIFF file's strips would take 2 GB).
TEST_F(ImageFiles, FuzzFindingsAreRefusedTakingLittleMemory) {
    const struct {
        const char *file, *message;
    } cases[] = {
        {"dpx-declaring-a-huge-image.dpx", "not supported: DPX files"},
        {"gif-screen-overflowing-its-reader.gif", "too large: 25701 x 29541 pixels"},
        {"exr-attribute-larger-than-file.exr", "damaged or truncated: its OpenEXR header runs past the end of the file"},
        {"png-cut-before-its-header-ends.png", "truncated: the file ends before its closing chunk (IEND)"},
        {"sgi-ending-its-reader.sgi", "not supported: SGI files"},
        {"jpeg-icc-text-far-past-its-profile.jpg", "damaged: its embedded ICC colour profile is not valid"},
        {"bmp-run-lengths-at-24-bits.bmp", "damaged: its BMP header declares run-length data of the wrong depth"},
        {"dds-dxt2-dividing-by-zero.dds", "not supported: a DDS file compressed as DXT2 or DXT4"},
        {"heif-read-past-its-buffers.heic", "not supported: HEIF files"},
        {"dds-channel-of-no-bits-never-ending.dds", "damaged: its DDS pixel format gives a channel no bits"},
        {"dds-alpha-and-green-of-no-bits.dds", "damaged: its DDS pixel format gives a channel no bits"},
        {"tiff-thousands-of-samples-a-pixel.tif", "not supported: a TIFF of 65286 samples a pixel (this tool reads at most 16)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = std::string(FUZZ_FINDINGS) + "/" + c.file;
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        const std::string message = failure(file);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes taken";
    }
}

TEST_F(ImageFiles, MessagesSayWhatIsWrongInWords) {
    std::ofstream(path("notes.txt")) << "just text\n";
    std::ofstream(path("empty.png"));
    fs::create_directories(dir / "folder.exr");
    std::ofstream(path("broken.exr"), std::ios::binary) << std::string("\x76\x2f\x31\x01\x02\0\0\0garbage", 15);
    std::ofstream(path("broken.jpg"), std::ios::binary) << std::string("\xff\xd8\xff\xe0\0\x10JFIF\0garbage", 17);
    std::ofstream(path("nonsense.jpg"), std::ios::binary) << std::string("\xff\xd8\xff\xc0\0\x0b\x08\0\x01\0\x01\x01\x01\0\0\xff\xd9", 17);
    const struct {
        const char *file, *message;
    } cases[] = {
        {"missing.tif", "no such file"},
        {"folder.exr", "is a folder, not an image file"},
        {"empty.png", "is empty"},
        {"notes.txt", "not an image file this tool reads"},
        {"broken.exr", "damaged or truncated: its OpenEXR header runs past the end of the file"},
        {"broken.jpg", "truncated: the file ends before its image data does"},
        {"nonsense.jpg", "damaged: its header cannot be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string message = failure(path(c.file));
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}
