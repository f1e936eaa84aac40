// The tool on every real image file of ../shared/realfiles (made by others: the OpenEXR samples,
// the PNG suite, BMP, TGA, TIFF, JPEG, Radiance HDR and PNM files, damaged and truncated ones).
// Each run must end within the time limit with exit 0, or with exit 1 and one line; and where it
// reads the file, its read-outs and histogram must be those of the pixels that an independent
// decoder gives: OpenImageIO for the formats the tool reads itself (PNG, JPEG, TIFF, OpenEXR), the
// OpenEXR library's RGBA interface for luminance/chroma OpenEXR, and the tests' own BMP decoder
// for BMP, which the tool reads through OpenImageIO. Skipped, with a message, where the files are
// not there.
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfMultiPartInputFile.h>
#include <ImfRgbaFile.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "standin/image_histogram.h"
#include "tests/json_numbers.h"
#include "testsupport/bmp_reference.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    double seconds = 0;
    std::string out, err;
};

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ToolRun runOnce(const fs::path &file, const fs::path &work, const std::string &environment = "") {
    fs::create_directories(work);
    const std::string command = environment + "timeout 30 " + std::string(TOOL) + " --json --out '" + work.string() + "' '" + file.string() +
                                "' >'" + (work / "stdout").string() + "' 2>'" + (work / "stderr").string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int raw = std::system(command.c_str());
    ToolRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(work / "stdout");
    r.err = slurp(work / "stderr");
    return r;
}

// Under the sanitizers, the leak checker's own tracer now and then crashes at a process's exit
// while other threads end (a known fault of the checker, which says so in these words): such a
// run says nothing of the tool, and is run again. Where the tracer crashed on every try, the
// file runs once more with the address checks alone, so that one flaky exit cannot fail the test.
ToolRun runTool(const fs::path &file, const fs::path &work) {
    const char *crashed = "LeakSanitizer has encountered a fatal error";
    ToolRun r = runOnce(file, work);
    for (int again = 0; again < 4 && r.err.find(crashed) != std::string::npos; again++) r = runOnce(file, work);
    if (r.err.find(crashed) != std::string::npos) {
        const char *options = getenv("ASAN_OPTIONS");
        r = runOnce(file, work, "ASAN_OPTIONS='" + std::string(options ? options : "") + ":detect_leaks=0' ");
    }
    return r;
}

template <class T>
void divide(const std::vector<T> &samples, std::vector<float> &out) {
    const float top = static_cast<float>(std::numeric_limits<T>::max());
    out.resize(samples.size());
    for (size_t i = 0; i < samples.size(); i++) out[i] = static_cast<float>(samples[i]) / top;
}

// The first image of a file as OpenImageIO decodes it: its first three channels (or the first,
// as grey), integer samples v of n bits as v / (2^n - 1). Of an OpenEXR file, the channels named
// R, G and B (a missing one is 0), or Y as grey. Empty when it does not decode it; `clean` says
// whether it decoded it without a complaint.
std::vector<float> oiioPixels(const std::string &path, bool exr, int &w, int &h, bool *clean = nullptr) {
    if (clean) *clean = false;
    std::vector<float> rgb;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // the colours as stored
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return OIIO::geterror(), rgb;
    const OIIO::ImageSpec header = in->spec();
    w = header.width, h = header.height;
    const int channels = header.nchannels;
    const size_t n = static_cast<size_t>(w) * h * channels;
    std::vector<float> values;
    bool ok = false;
    switch (header.format.basetype) {
    case OIIO::TypeDesc::UINT8: {
        std::vector<uint8_t> s(n);
        ok = in->read_image(0, 0, 0, channels, header.format, s.data());
        divide(s, values);
        break;
    }
    case OIIO::TypeDesc::UINT16: {
        std::vector<uint16_t> s(n);
        ok = in->read_image(0, 0, 0, channels, header.format, s.data());
        divide(s, values);
        break;
    }
    default:
        values.resize(n);
        ok = in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, values.data());
    }
    const bool complained = in->has_error();
    in->geterror();
    if (!ok) return rgb;
    if (clean) *clean = !complained;
    int pick[3] = {0, channels >= 3 ? 1 : 0, channels >= 3 ? 2 : 0};
    if (exr) {
        const int y = header.channelindex("Y");
        const bool grey = header.channelindex("R") < 0 && header.channelindex("G") < 0 && header.channelindex("B") < 0;
        for (int c = 0; c < 3; c++) pick[c] = grey ? y : header.channelindex(std::string(1, "RGB"[c]));
    }
    for (size_t p = 0; p < static_cast<size_t>(w) * h; p++)
        for (int c = 0; c < 3; c++) rgb.push_back(pick[c] < 0 ? 0.0f : values[p * channels + pick[c]]);
    return rgb;
}

// Whether the first part of an OpenEXR file is luminance/chroma; and whether its first image is
// the unprefixed layer of the first part, which OpenImageIO presents as R, G, B (or Y) first.
void exrKind(const std::string &path, bool &luminanceChroma, bool &defaultLayerFirst) {
    Imf::MultiPartInputFile file(path.c_str());
    const Imf::ChannelList &channels = file.header(0).channels();
    const bool rgb = channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B");
    luminanceChroma = !rgb && channels.findChannel("Y") && (channels.findChannel("RY") || channels.findChannel("BY"));
    defaultLayerFirst = rgb || channels.findChannel("Y");
}

std::vector<float> rgbaInterfacePixels(const std::string &path, int &w, int &h) {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i window = file.dataWindow();
    w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(w) * h);
    file.setFrameBuffer(pixels.data() - window.min.x - static_cast<ptrdiff_t>(window.min.y) * w, 1, w);
    file.readPixels(window.min.y, window.max.y);
    std::vector<float> rgb;
    for (const Imf::Rgba &p : pixels) rgb.insert(rgb.end(), {float(p.r), float(p.g), float(p.b)});
    return rgb;
}

std::string text(double v) {
    char t[400];
    snprintf(t, sizeof t, "%f", v);
    return t;
}

}  // namespace

TEST(RealFiles, EveryFileEndsInTimeWithItsPixelsOrOneClearLine) {
    const fs::path root = REAL_FILES;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real files at " << root << " (they come with ../shared)";
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "SOURCES.tsv" && name.find("README") == std::string::npos &&
            name.find("LICENSE") == std::string::npos)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 500u);

    std::atomic<size_t> next{0};
    std::mutex lock;
    int read = 0, refused = 0, compared = 0;
    auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            const fs::path &file = files[i];
            const std::string name = fs::relative(file, root).string();
            const ToolRun r = runTool(file, fs::path(WORK_DIR) / "real" / std::to_string(i));
            std::vector<std::string> problems;
            if (r.seconds > TIME_LIMIT) problems.push_back("took " + std::to_string(r.seconds) + " s");
            if (r.status == 1) {
                const bool oneLine = std::count(r.err.begin(), r.err.end(), '\n') == 1 && r.err.rfind("tallomira-host: ", 0) == 0;
                if (!oneLine) problems.push_back("not one line: " + r.err);
                // A file called damaged must be one the maintained reader cannot decode cleanly
                // either (a refusal in other words, truncated or not supported, says why itself).
                int w = 0, h = 0;
                bool clean = false;
                const bool exr = slurp(file).compare(0, 4, "\x76\x2f\x31\x01") == 0;
                if (!exr && r.err.find(": damaged") != std::string::npos && !oiioPixels(file.string(), false, w, h, &clean).empty() &&
                    clean)
                    problems.push_back("called damaged, where the reference decodes it cleanly: " + r.err);
            } else if (r.status != 0) {
                problems.push_back("exit status " + std::to_string(r.status) + ": " + r.err);
            } else if (!r.err.empty()) {
                problems.push_back("said something on a success: " + r.err);
            }
            bool wasCompared = false;
            if (r.status == 0) {
                // The reference: the pixels as the maintained reader decodes them.
                int w = 0, h = 0;
                std::vector<float> pixels;
                bool comparable = true;
                try {
                    bool yc = false, defaultFirst = true;
                    const bool exr = slurp(file).compare(0, 4, "\x76\x2f\x31\x01") == 0;
                    if (exr) exrKind(file.string(), yc, defaultFirst);
                    comparable = defaultFirst || yc;
                    // The tool reads BMP through OpenImageIO: the tests' own decoder judges it.
                    const bool bmp = slurp(file).compare(0, 2, "BM") == 0;
                    if (yc) pixels = rgbaInterfacePixels(file.string(), w, h);
                    else if (bmp) pixels = testsupport::bmpPixels(slurp(file), w, h);
                    if (!yc && comparable && pixels.empty()) pixels = oiioPixels(file.string(), exr, w, h);
                } catch (const std::exception &e) {
                    problems.push_back(std::string("the reference cannot read it: ") + e.what());
                }
                if (comparable && pixels.empty() && problems.empty()) problems.push_back("read, where the reference does not");
                if (comparable && !pixels.empty()) {
                    const standin::ImageHistogram want = standin::histogramOf(pixels.data(), w, h, standin::HistogramRules{});
                    const char *names[3] = {"R", "G", "B"};
                    for (int c = 0; c < 3; c++) {
                        const std::vector<double> got = jsonArray(r.out, names[c]);
                        if (got != std::vector<double>(want.bins[c], want.bins[c] + standin::HISTOGRAM_BINS))
                            problems.push_back(std::string("the ") + names[c] + " bins differ from the reference decoding");
                    }
                    if (jsonText(r.out, "High") != text(want.high) || jsonText(r.out, "Low") != text(want.low))
                        problems.push_back("read-outs " + jsonText(r.out, "High") + " / " + jsonText(r.out, "Low") + ", the reference " +
                                           text(want.high) + " / " + text(want.low));
                    wasCompared = true;
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            (r.status == 0 ? read : refused)++;
            compared += wasCompared;
            for (const std::string &problem : problems) ADD_FAILURE() << name << ": " << problem;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); t++) threads.emplace_back(work);
    for (std::thread &t : threads) t.join();
    std::cout << files.size() << " files: " << read << " read (" << compared << " compared with the reference), " << refused
              << " refused with one line\n";
}
