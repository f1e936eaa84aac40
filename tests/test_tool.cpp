// End-to-end runs of tallomira-host on image files the tests write.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "binding/binding.h"
#include "engine/viewer_state.h"
#include "standin/host.h"
#include "standin/reader/offered_files.h"
#include "standin/module_loader.h"
#include "standin/samples.h"
#include "standin/script.h"
#include "tests/json_numbers.h"
#include "testsupport/exr_writer.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
    }

    // Runs the tool with `args` (shell words), after the shell commands `before` (a limit, say).
    ToolRun run(const std::string &args, const std::string &before = "") {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        const std::string script = (dir / "run.sh").string();
        std::ofstream(script) << before << "\nexec " << TOOL << " --out '" << (dir / "out").string() << "' " << args << " >'"
                              << out << "' 2>'" << err << "'\n";
        const int raw = std::system(("bash '" + script + "'").c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    static std::string slurp(const std::string &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string path(const char *name) const { return (dir / name).string(); }

    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
        return names;
    }

    // One failing run: its status, a one-line message naming `needle`, and no output files.
    void expectFailure(const std::string &args, const std::string &needle, int status = 1) {
        ToolRun r = run(args);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_NE(r.err.find(needle), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(outputs().empty());
    }

    fs::path dir;
};

// A scan-line OpenEXR file of w x h pixels, a plane a channel.
void writeExr(const std::string &path, int w, int h, const std::vector<std::string> &names,
              const std::vector<std::vector<float>> &planes, Imf::PixelType type) {
    testsupport::writeExr(path, testsupport::exrHeader(w, h, names, type), names, planes);
}

std::string line(const std::string &out, const std::string &start) {
    size_t at = out.find("\n" + start);
    if (at == std::string::npos) return out.rfind(start, 0) == 0 ? out.substr(0, out.find('\n')) : "";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

struct Pixel {
    int r, g, b;
};

Pixel pixelOf(const std::string &png, int x, int y) {
    int w, h, n;
    unsigned char *data = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!data) return {-1, -1, -1};
    const unsigned char *p = &data[(y * w + x) * 3];
    Pixel px = {p[0], p[1], p[2]};
    stbi_image_free(data);
    return px;
}

// Whether a red-dominated pixel lies within one column of `x`.
bool redNear(const std::string &png, int x, int y) {
    for (int c = x - 1; c <= x + 1; c++) {
        const Pixel p = pixelOf(png, c, y);
        if (p.r > p.g + 20) return true;
    }
    return false;
}

}  // namespace

TEST_F(ToolTest, DefaultRunShowsTheBuiltInChart) {
    ToolRun r = run("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line(r.out, "image:"), "image:   hdr-test-chart (item 1)");
    EXPECT_EQ(line(r.out, "High:"), "High: 2.000000");
    EXPECT_EQ(line(r.out, "Low:"), "Low:  0.000000");
    EXPECT_NE(line(r.out, "view:").find("view.png"), std::string::npos);
    EXPECT_EQ(pixelOf(path("out/view.png"), 319, 2).r, 153);  // the clear colour in the corner
    int w, h, n;
    ASSERT_TRUE(stbi_info(path("out/panel.png").c_str(), &w, &h, &n));
    EXPECT_GE(w, 325);
    EXPECT_GE(h, 200);
}

TEST_F(ToolTest, ExrRampFloatRgb) {
    std::vector<float> ramp(256 * 4);
    for (int i = 0; i < 256 * 4; i++) ramp[i] = (i % 256) / 255.0f;
    writeExr(path("ramp.exr"), 256, 4, {"R", "G", "B"}, {ramp, ramp, ramp}, Imf::FLOAT);
    ToolRun r = run(path("ramp.exr") + " --do 'choose 1' --do 'channel R' --do 'mouse move 266 50'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line(r.out, "image:"), "image:   ramp.exr (item 1)");
    EXPECT_EQ(line(r.out, "High:"), "High: 1.000000");
    EXPECT_EQ(line(r.out, "Low:"), "Low:  0.000000");
    EXPECT_EQ(line(r.out, "Pos:"), "Pos:  1.000000");
    EXPECT_EQ(line(r.out, "Val:"), "Val:  4.000000");  // the four pixels of value 1.0
    EXPECT_EQ(line(r.out, "channel:"), "channel: R");
    // Every bin 0..255 holds four samples, so the red bars stand at the same height: at
    // y = 0.6625 (row 27); the highlighted red shows well below that.
    const Pixel bar = pixelOf(path("out/view.png"), 100, 60);
    EXPECT_GT(bar.r, bar.g + 30) << bar.r << " " << bar.g;
    EXPECT_EQ(pixelOf(path("out/view.png"), 100, 10).r, 153);
}

TEST_F(ToolTest, ExrGreyHalf) {
    std::vector<float> grey(8 * 8, 0.5f);
    writeExr(path("grey.exr"), 8, 8, {"Y"}, {grey}, Imf::HALF);
    ToolRun r = run(path("grey.exr") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"High\": 0.5,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"High\": \"0.500000\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"image\": \"grey.exr\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Quickhisto\": false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"pixelReads\": 128"), std::string::npos) << r.out;
}

TEST_F(ToolTest, PngIsLinearAndHdrIsNormalised) {
    std::vector<unsigned char> png(4 * 4 * 3, 128);
    ASSERT_TRUE(stbi_write_png(path("half.png").c_str(), 4, 4, 3, png.data(), 12));
    std::vector<float> hdr(4 * 2 * 3, 2.0f);
    for (int i = 0; i < 12; i++) hdr[i] = 1.0f;  // the top row holds 1.0, the bottom 2.0
    ASSERT_TRUE(stbi_write_hdr(path("over.hdr").c_str(), 4, 2, 3, hdr.data()));
    ToolRun r = run(path("half.png") + " " + path("over.hdr") + " --do 'choose 1'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line(r.out, "High:"), "High: 0.501961");  // 128 / 255, no gamma
    r = run(path("half.png") + " " + path("over.hdr") + " --do 'choose 2' --do 'channel R'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line(r.out, "image:"), "image:   over.hdr (item 2)");
    EXPECT_EQ(line(r.out, "High:"), "High: 2.000000");
    EXPECT_EQ(line(r.out, "Low:"), "Low:  1.000000");
    // The peak 2.0 is normalised into bin 309 and 1.0 into bin 154: red bars at view columns
    // 5 + 154 and 5 + 309, and none where 1.0 would be without normalisation (bin 256).
    const std::string view = path("out/view.png");
    EXPECT_TRUE(redNear(view, 159, 60));
    EXPECT_TRUE(redNear(view, 314, 60));
    EXPECT_FALSE(redNear(view, 261, 60));
}

// A 16-bit RGB PNG of one value, written by hand (stb_image_write has no 16-bit PNG): zlib with
// one stored block, so only the checksums need computing.
void writePng16(const std::string &path, int w, int h, uint16_t value) {
    auto crc = [](const std::string &bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const std::string &type, const std::string &data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    std::string raw;
    for (int y = 0; y < h; y++) {
        raw += '\0';  // no filter
        for (int i = 0; i < w * 3; i++) raw += {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
    }
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) a = (a + ch) % 65521, b = (b + a) % 65521;
    const uint16_t len = static_cast<uint16_t>(raw.size());
    std::string zlib = {'\x78', '\x01', '\x01', static_cast<char>(len & 0xFF), static_cast<char>(len >> 8),
                        static_cast<char>(~len & 0xFF), static_cast<char>((~len >> 8) & 0xFF)};
    zlib += raw + be32((b << 16) | a);
    std::string header = be32(w) + be32(h) + std::string{16, 2, 0, 0, 0};
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", zlib)
                                          << chunk("IEND", "");
}

TEST_F(ToolTest, SixteenBitImagesAreLinearToo) {
    writePng16(path("half16.png"), 3, 2, 32768);
    ToolRun r = run(path("half16.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line(r.out, "High:"), "High: 0.500008");  // 32768 / 65535, no gamma
}

TEST_F(ToolTest, BadInputFailsWithOneLineAndNoOutput) {
    std::ofstream(path("notes.txt")) << "not an image\n";
    writeExr(path("depth.exr"), 2, 2, {"Z"}, {{1, 2, 3, 4}}, Imf::FLOAT);
    std::ofstream(path("bad.script")) << "choose 1\n# a comment\nhzoom sideways\n";
    fs::create_directories(dir / "folder.png");
    std::ofstream(path("empty.png"));
    // A file that fails: status 1.
    expectFailure(path("missing.png"), "missing.png: no such file");
    expectFailure(path("folder.png"), "folder.png: is a folder, not an image file");
    expectFailure(path("empty.png"), "empty.png: is empty");
    expectFailure(path("notes.txt"), "notes.txt: not an image file this tool reads");
    expectFailure(path("depth.exr"), "depth.exr: has no colour channels");
    expectFailure("--module " + path("notes.txt"), "cannot load");
    // A wrong command line: status 2, before any image is read.
    expectFailure(path("missing.png") + " --do 'choose 1' --do 'hzoom x'", "line 2: 'hzoom x'", 2);
    expectFailure("--do 'paint me'", "'paint me'", 2);
    expectFailure("--do 'dance'", "unknown action 'dance'", 2);
    expectFailure("--script " + path("bad.script"), "bad.script: line 3: 'hzoom sideways'", 2);
    expectFailure("--frobnicate", "unknown option --frobnicate", 2);
    expectFailure("--max-pixels -5", "--max-pixels needs a whole number", 2);
    expectFailure(path("missing.png") + " --max-pixels", "--max-pixels needs a value", 2);
}

TEST_F(ToolTest, UnwritableOutputLeavesNothingBehind) {
    fs::remove_all(dir / "out");
    std::ofstream((dir / "out").string()) << "a file, not a folder\n";
    ToolRun r = run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "view.png"));
}

// --json gives the chosen image's histogram as numbers: the module's own bins for the same
// pixels (the module is run here in-process on them), its maxima, peak and vertical scale.
TEST_F(ToolTest, JsonHasTheHistogramAsNumbers) {
    // 64 x 10 pixels: a ramp up to 2.0 in red, a constant in green, noise in blue (counts such as
    // 10 and 640, which the shortest exact text would write as 1e+01 and 6.4e+02).
    const int w = 64, h = 10;
    std::vector<float> r(w * h), g(w * h, 0.3f), b(w * h);
    for (int i = 0; i < w * h; i++) r[i] = 2.0f * (i % w) / (w - 1), b[i] = static_cast<float>((i * 7919) % 1000) / 999.0f;
    writeExr(path("mix.exr"), w, h, {"R", "G", "B"}, {r, g, b}, Imf::FLOAT);
    for (const char *range : {"HDR", "LDR"}) {
        SCOPED_TRACE(range);
        ToolRun run1 = run(path("mix.exr") + " --json --do 'range " + range + "' --do 'choose 1'");
        ASSERT_EQ(run1.status, 0) << run1.err;

        standin::resetHost();
        viewer = ViewerState{};
        std::vector<float> px;
        for (int i = 0; i < w * h; i++) px.insert(px.end(), {r[i], g[i], b[i]});
        standin::addImage("mix.exr", w, h, px);
        standin::LoadedModule module;
        standin::Session session;
        standin::PanelControls ui;
        std::string error;
        ASSERT_TRUE(standin::useDescriptor(&_mod_descrip, module, error)) << error;
        ASSERT_TRUE(standin::openSession(module, session, error)) << error;
        ASSERT_TRUE(standin::findPanelControls(standin::lastPanel(), ui, error));
        standin::chooseItem(ui.range, std::string(range) == "HDR" ? 0 : 1);
        standin::chooseItem(ui.chooser, 1);
        const float *bins[3] = {viewer.binsR, viewer.binsG, viewer.binsB};
        const char *names[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; c++) {
            const std::vector<double> got = jsonArray(run1.out, names[c]);
            ASSERT_EQ(got.size(), 310u) << names[c];
            for (int i = 0; i < 310; i++) ASSERT_EQ(got[i], bins[c][i]) << names[c] << " bin " << i;
        }
        // The counts read as whole numbers, as a script expects: no fraction, no exponent.
        const size_t from = run1.out.find("\"R\": ["), to = run1.out.find(']', run1.out.find("\"B\": ["));
        ASSERT_LT(from, to);
        EXPECT_EQ(run1.out.substr(from, to - from).find_first_of(".eE"), std::string::npos) << run1.out.substr(from, to - from);
        EXPECT_NE(run1.out.find("\"max\": {\"R\": " + std::to_string(static_cast<int>(viewer.maxR))), std::string::npos);
        const size_t vertical = run1.out.find("\"verticalScale\": ");
        ASSERT_NE(vertical, std::string::npos);
        EXPECT_EQ(strtod(run1.out.c_str() + vertical + 17, nullptr), static_cast<double>(viewer.vZoom)) << run1.out.substr(0, 400);
        if (std::string(range) == "HDR") EXPECT_NE(run1.out.find("\"peak\": 2,"), std::string::npos);
        else EXPECT_NE(run1.out.find("\"peak\": null"), std::string::npos);
        standin::closeSession(session);
    }
}

// Only the images the plug-in asks for are decoded: a file whose image data is damaged beside
// the chosen one costs nothing until it is chosen, and then stops the run with its one line.
TEST_F(ToolTest, ImagesAreDecodedWhenFirstAskedFor) {
    std::vector<float> ramp(32 * 8);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<float>(i % 32) / 31.0f;
    writeExr(path("good.exr"), 32, 8, {"R", "G", "B"}, {ramp, ramp, ramp}, Imf::HALF);
    // Noise, so that the compressed data is long; then a stretch of it overwritten.
    std::vector<float> noise(64 * 64);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<float>((i * 7919) % 997) / 997.0f;
    writeExr(path("damaged.exr"), 64, 64, {"R", "G", "B"}, {noise, noise, noise}, Imf::FLOAT);
    std::string bytes = slurp(path("damaged.exr"));
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; i++) bytes[i] = static_cast<char>(0xA5);
    std::ofstream(path("damaged.exr"), std::ios::binary) << bytes;
    ToolRun first = run(path("good.exr") + " " + path("damaged.exr") + " --do 'choose 1'");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(line(first.out, "pixel reads:"), "pixel reads: 512");  // the good image, twice over
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    expectFailure(path("good.exr") + " " + path("damaged.exr") + " --do 'choose 2'",
                  "damaged.exr: damaged: its image data cannot be decoded");
}

TEST_F(ToolTest, ChoosingPastTheEndOfTheListIsSaid) {
    std::vector<float> grey(4, 0.5f);
    writeExr(path("a.exr"), 2, 2, {"Y"}, {grey}, Imf::HALF);
    ToolRun r = run(path("a.exr") + " --do 'choose 3'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tallomira-host: choose 3: the image list holds 1 image, so the chooser shows none\n");
    EXPECT_EQ(line(r.out, "image:"), "image:   none (item 3)");
}

TEST_F(ToolTest, TheSizeLimitIsCheckedBeforeAnyPixelIsRead) {
    writeExr(path("wide.exr"), 20, 10, {"R"}, {std::vector<float>(200, 1.0f)}, Imf::FLOAT);
    expectFailure(path("wide.exr") + " --max-pixels 199",
                  "wide.exr: too large: 20 x 10 pixels (200), more than the limit of 199 pixels (--max-pixels)");
    EXPECT_EQ(run(path("wide.exr") + " --max-pixels 200").status, 0);
}

TEST_F(ToolTest, TheOutputFolderIsCreatedWhenMissing) {
    ToolRun r = run("--out " + path("new/deeper"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "new" / "deeper" / "panel.png"));
    EXPECT_TRUE(fs::exists(dir / "new" / "deeper" / "view.png"));
}

// ---- Faults and hostile input ------------------------------------------------------------------

// The pictures a run writes, with their bytes, and every other name in the output folder.
std::map<std::string, std::string> folderContents(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A write that fails (a file-size limit here, as on a full disk) fails the run: exit 1 with one
// line, the user's earlier pictures untouched, nothing left behind. With a limit between the
// view's and the panel's size, the view is written and the panel is not: both stay as they were.
TEST_F(ToolTest, AFailedWriteLosesNothingAndLeavesNothing) {
    ASSERT_EQ(run("").status, 0);
    const auto earlier = folderContents(dir / "out");
    ASSERT_EQ(earlier.size(), 2u);
    const size_t view = earlier.at("view.png").size(), panel = earlier.at("panel.png").size();
    ASSERT_LT(view + 1024, panel);  // room for a limit between the two
    // A different state, so that a picture written in place would differ from the earlier one.
    for (const size_t limitKiB : {size_t{1}, view / 1024 + 1}) {  // (the test's own capture files fit in 1 KiB)
        SCOPED_TRACE("file size limit " + std::to_string(limitKiB) + " KiB");
        ToolRun r = run("--do 'choose 1' --do 'channel G'", "ulimit -f " + std::to_string(limitKiB));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(folderContents(dir / "out"), earlier);
    }
}

// The same on a full file system, where this machine lets a test mount a small one.
TEST_F(ToolTest, AFullDiskLosesNothingAndLeavesNothing) {
    const fs::path small = dir / "small";
    fs::create_directories(small);
    if (std::system(("mount -t tmpfs -o size=12k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine lets no test mount a small file system";
    std::ofstream((small / "view.png").string()) << "the user's earlier view";
    ToolRun r = run("--out '" + small.string() + "'");
    const auto after = folderContents(small);
    std::system(("umount '" + small.string() + "'").c_str());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"view.png", "the user's earlier view"}}));
}

// The temporary files are made afresh and exclusively: a link planted at the name the tool once
// used, or as the picture itself, is never written through.
TEST_F(ToolTest, PlantedLinksAreNeverFollowed) {
    std::ofstream(path("precious")) << "not to be overwritten";
    fs::create_symlink(path("precious"), dir / "out" / "view.png.partial");
    fs::create_symlink(path("precious"), dir / "out" / "panel.png");
    ToolRun r = run("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("precious")), "not to be overwritten");
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "panel.png"));
    EXPECT_EQ(slurp((dir / "out" / "panel.png").string()).compare(1, 3, "PNG"), 0);
}

TEST_F(ToolTest, AnEmptyOutputFolderIsRefused) { expectFailure("--out ''", "--out needs a value, not an empty one", 2); }

// A pipe is read once: its size and pixels come from the one reading, whatever it would serve
// the second time.
TEST_F(ToolTest, APipeIsReadOnce) {
    writeExr(path("big.exr"), 200, 100, {"Y"}, {std::vector<float>(200 * 100, 0.75f)}, Imf::HALF);
    writeExr(path("tiny.exr"), 1, 1, {"Y"}, {std::vector<float>(1, 0.25f)}, Imf::HALF);
    const std::string fifo = path("pipe.exr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Serves the big image to the first reader and the tiny one to a second, which must not come.
    std::thread writer([&] {
        for (const char *name : {"big.exr", "tiny.exr"}) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            const std::string bytes = slurp(path(name));
            if (write(fd, bytes.data(), bytes.size()) < 0) {}
            close(fd);
        }
    });
    ToolRun r = run("--json '" + fifo + "'", "ulimit -t 60");
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer's second turn end
    writer.join();
    close(unblock);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"sampledPixels\": 20000,"), std::string::npos) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("\"High\": 0.75,"), std::string::npos);
}

// Names of any bytes: a picture's text shows them, the JSON report stays valid UTF-8, and a
// message shows control bytes escaped, on one line.
TEST_F(ToolTest, NamesOfAnyBytesAreShownSafely) {
    for (const std::string &name : {std::string("caf\xc3\xa9.exr"), std::string("\xff\xfe.exr")}) {
        SCOPED_TRACE(name);
        writeExr(path(name.c_str()), 2, 2, {"Y"}, {std::vector<float>(4, 0.5f)}, Imf::HALF);
        ToolRun r = run("--json '" + path(name.c_str()) + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::ofstream(path("report.json"), std::ios::binary) << r.out;
        const std::string check = "python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' '" +
                                  path("report.json") + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << r.out.substr(0, 300);
    }
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const std::string hostile = "x\x1b[2J\x1b]0;owned\x07\ny.exr";
    expectFailure("'" + path(hostile.c_str()) + "'", "x\\x1b[2J\\x1b]0;owned\\x07\\ny.exr: no such file");
    expectFailure("--do $'choose\\x1b[2J'", "'choose\\x1b[2J': unknown action", 2);
}

// What a user gave, quoted short in a message, is cut between characters, never inside one: a
// cut UTF-8 character would show as escaped bytes that the user never typed.
TEST(Quoting, ALongTextIsCutBetweenCharacters) {
    const std::string e = "\xc3\xa9", clef = "\xf0\x9d\x84\x9e";  // two bytes, four bytes
    const struct {
        std::string text;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"abcd" + e, 6, "abcd" + e},            // fits whole
        {"abcd" + e + "f", 5, "abcd..."},       // the cut would fall inside the e
        {"abcd" + e + "f", 6, "abcd" + e + "..."},
        {"ab" + clef + "c", 3, "ab..."},        // inside the clef at each of its bytes
        {"ab" + clef + "c", 4, "ab..."},
        {"ab" + clef + "c", 5, "ab..."},
        {"ab" + clef + "c", 6, "ab" + clef + "..."},
        {"abcdefgh", 3, "abc..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.limit));
        EXPECT_EQ(standin::quoted(c.text, c.limit), c.shown);
    }
}

// Scripts are bounded: a script is a regular file or the standard input, of at most 1 MiB; one
// drag action takes at most 1000 steps and a run at most 100000; a long line is quoted short.
TEST_F(ToolTest, ScriptsAreBounded) {
    fs::create_directories(dir / "folder");
    expectFailure("--script /dev/zero", "the script /dev/zero is not a regular file", 2);
    expectFailure("--script " + path("folder"), "is a folder", 2);
    expectFailure("--script " + path("missing"), "cannot read the script", 1);
    std::ofstream(path("long.script")) << std::string(size_t{2} << 20, '#');
    expectFailure("--script " + path("long.script"), "is longer than 1 MiB", 2);
    expectFailure("--do 'hzoom +1001'", "N at most 1000", 2);
    {
        std::ofstream many(path("many.script"));
        for (int i = 0; i < 101; i++) many << "hzoom +1000\n";
    }
    expectFailure("--script " + path("many.script"), "ask for 101000 steps, more than the limit of 100000", 2);
    std::ofstream(path("wide.script")) << "choose " << std::string(500000, '9') << "\n";
    ToolRun r = run("--script " + path("wide.script"));
    EXPECT_EQ(r.status, 2);
    EXPECT_LT(r.err.size(), 300u) << r.err.substr(0, 300);
    // The standard input, as "-".
    r = run("--script - < <(printf 'choose 1\\nchannel R\\n')");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line(r.out, "channel:"), "channel: R");
}

namespace {

// The first pixel of an image the host lists, as the plug-in reads it.
float firstRed(const standin::Image &image) {
    float rgb[3] = {};
    standin::samplesToFloats(image.pixels.type, image.pixels.data, 0, rgb);
    return rgb[0];
}

}  // namespace

// A listed file read again after it changed: its images (the same handles the plug-in holds)
// take the new pixels; an image the file no longer holds keeps its last ones and is said; a
// read that fails says so in one line and changes nothing.
TEST_F(ToolTest, AChangedFileReadAgainGivesItsImagesTheNewPixels) {
    setenv("STANDIN_READER", READER, 1);  // the reader beside the tool, not beside this test
    standin::resetHost();
    const std::string png = path("changing.png"), exr = path("layers.exr");
    writePng16(png, 4, 2, 0x4000);
    writeExr(exr, 2, 2, {"R", "G", "B", "b.R", "b.G", "b.B"}, std::vector<std::vector<float>>(6, std::vector<float>(4, 0.5f)),
             Imf::FLOAT);
    standin::ReaderLimits limits;
    limits.maxPixels = 1000;
    std::string error;
    ASSERT_TRUE(standin::offerImageFile(png, limits, error)) << error;
    ASSERT_TRUE(standin::offerImageFile(exr, limits, error)) << error;
    const std::vector<standin::Image *> images = standin::host().images;
    ASSERT_EQ(images.size(), 3u);
    for (standin::Image *image : images) ASSERT_TRUE(image->load(*image, error)) << error;
    EXPECT_FLOAT_EQ(firstRed(*images[0]), 16384.0f / 65535.0f);

    writePng16(png, 4, 2, 0x8000);
    writeExr(exr, 2, 2, {"R", "G", "B"}, std::vector<std::vector<float>>(3, std::vector<float>(4, 2.0f)), Imf::FLOAT);
    std::vector<std::string> notes;
    for (const std::string &file : {png, exr}) {
        standin::FileContents contents;
        ASSERT_TRUE(standin::readFileContents(file, limits, contents, error)) << error;
        standin::replaceFileContents(contents, notes);
    }
    EXPECT_EQ(standin::host().images, images);
    EXPECT_FLOAT_EQ(firstRed(*images[0]), 32768.0f / 65535.0f);
    EXPECT_EQ(firstRed(*images[1]), 2.0f);
    EXPECT_EQ(firstRed(*images[2]), 0.5f);
    EXPECT_EQ(notes, std::vector<std::string>{exr + ": the file no longer holds \"layers.exr [b]\"; its last pixels stay"});

    std::ofstream(png, std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1a\n";
    standin::FileContents contents;
    EXPECT_FALSE(standin::readFileContents(png, limits, contents, error));
    EXPECT_EQ(error.rfind(png + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FLOAT_EQ(firstRed(*images[0]), 32768.0f / 65535.0f);
    unsetenv("STANDIN_READER");
}
