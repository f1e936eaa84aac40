// The tool on files made to break image readers: each ends in time, in one line, within bounded
// memory counted over all its processes; and where a fault lies inside an image library, the
// reader process it happens in ends alone and the tool says so in words. The hostile files of
// ../shared are used when they are there; the faults the fuzzer found are in fuzz/images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "standin/reader/sanitizer.h"

namespace fs = std::filesystem;

extern char **environ;

namespace {

constexpr uint64_t MEMORY_LIMIT = uint64_t{512} << 20;

struct ToolRun {
    int status = -1;  // the exit status, or -1 where the tool itself ended on a signal
    double seconds = 0;
    uint64_t peakBytes = 0;  // the peak resident memory of each of its processes, summed
    std::string err;
};

// The process and every process it started, as /proc lists them now.
void collectTree(pid_t pid, std::set<pid_t> &out) {
    if (!out.insert(pid).second) return;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) collectTree(child, out);
    }
}

// A process's peak resident memory so far (VmHWM), in bytes; 0 once it is gone.
uint64_t peakResident(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Runs the tool with `args`, and `environment` added to this one's; samples the peak memory of
// the tool and its readers every millisecond until it ends. A peak is a high-water mark, so a
// process sampled once before it ends is counted whole.
ToolRun runTool(const std::vector<std::string> &args, const std::vector<std::string> &environment = {}) {
    const fs::path work = fs::path(WORK_DIR) / "isolation";
    fs::create_directories(work);
    const std::string errPath = (work / "stderr").string();
    std::vector<std::string> argStrings = {TOOL, "--out", work.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &a : argStrings) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStrings(environment);
    for (char **e = environ; *e; e++) envStrings.push_back(*e);
    for (std::string &e : envStrings) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun r;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, TOOL, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    std::map<pid_t, uint64_t> peaks;
    int raw = 0;
    for (;;) {
        std::set<pid_t> tree;
        collectTree(pid, tree);
        for (pid_t p : tree) peaks[p] = std::max(peaks[p], peakResident(p));
        if (waitpid(pid, &raw, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    for (const auto &p : peaks) r.peakBytes += p.second;
    std::ifstream in(errPath);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

std::string lastLine(const std::string &text) {
    const size_t end = text.empty() ? 0 : text.size() - 1;
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos || end == 0 ? 0 : start + 1);
}

std::vector<fs::path> hostileFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(HOSTILE_FILES, ec))
        if (entry.is_regular_file() && entry.path().filename() != "SOURCES.tsv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

double timeLimit() { return underAddressSanitizer ? 6.0 : 2.0; }

}  // namespace

// Each file made to break a reader is refused by the checks made before any library sees it: in
// one line that says what is wrong, in time, taking little memory.
TEST(HostileFiles, EachIsRefusedInOneLineInTimeWithinBoundedMemory) {
    std::vector<fs::path> files = hostileFiles();
    if (files.empty()) std::cout << "no hostile files at " << HOSTILE_FILES << " (they come with ../shared): the fuzzer's findings alone\n";
    for (const char *finding : {"bmp-run-lengths-at-24-bits.bmp", "dds-dxt2-dividing-by-zero.dds", "heif-read-past-its-buffers.heic",
                                "tiff-thousands-of-samples-a-pixel.tif", "dds-channel-of-no-bits-never-ending.dds",
                                "dds-alpha-and-green-of-no-bits.dds"})
        files.push_back(fs::path(FUZZ_FINDINGS) / finding);
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const ToolRun r = runTool({"--do", "choose 1", file.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        const std::string prefix = "tallomira-host: " + file.string() + ": ";
        ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        const std::string words = r.err.substr(prefix.size());
        bool refused = false;
        for (const char *kind : {"damaged", "truncated", "not supported", "too large"}) refused = refused || words.rfind(kind, 0) == 0;
        EXPECT_TRUE(refused) << words;
        EXPECT_LE(r.seconds, timeLimit());
        EXPECT_LT(r.peakBytes, MEMORY_LIMIT);
    }
}

// Without the checks (a reader built without them) the same files reach OpenImageIO: a crash in it
// ends that reader alone, and the tool ends in one line that names the file and says what
// happened; a memory bomb meets the reader's limits ("too large", in words that differ with the
// allocation that meets them). Under the address sanitizer its report of the crash comes before
// that line, and a bomb's allocation is refused only once it is made, after the sanitizer has
// marked an eighth of its size in its shadow memory: the bound is twice as high there.
TEST(HostileFiles, AFaultInsideALibraryEndsOnlyItsReader) {
    const struct {
        const char *folder, *file, *words;
    } cases[] = {
        {FUZZ_FINDINGS, "bmp-run-lengths-at-24-bits.bmp", "the reader stopped: it crashed (a segmentation fault)"},
        {FUZZ_FINDINGS, "dds-dxt2-dividing-by-zero.dds", "the reader stopped: it crashed (an arithmetic fault)"},
        {HOSTILE_FILES, "mluc-far.psd", "the reader stopped: it crashed (a segmentation fault)"},
        {HOSTILE_FILES, "mluc-far.jp2", "the reader stopped: it crashed (a segmentation fault)"},
        {HOSTILE_FILES, "psd-colordata-4GiB.psd", "too large: "},
        {HOSTILE_FILES, "cineon-user-data-length.cin", "too large: "},
    };
    int run = 0;
    for (const auto &c : cases) {
        const fs::path file = fs::path(c.folder) / c.file;
        if (!fs::exists(file)) continue;
        SCOPED_TRACE(c.file);
        run++;
        const ToolRun r = runTool({"--do", "choose 1", file.string()}, {std::string("STANDIN_READER=") + UNCHECKED_READER});
        EXPECT_EQ(r.status, 1) << r.err;
        const bool crash = std::string(c.words).find("crashed") != std::string::npos;
        if (crash && underAddressSanitizer) {
            EXPECT_NE(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << "the sanitizer's report is missing: " << r.err;
            EXPECT_EQ(lastLine(r.err).rfind("tallomira-host: " + file.string() + ": the reader stopped: ", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err.rfind("tallomira-host: " + file.string() + ": " + c.words, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_LE(r.seconds, timeLimit());
        EXPECT_LT(r.peakBytes, underAddressSanitizer ? 2 * MEMORY_LIMIT : MEMORY_LIMIT);
    }
    EXPECT_GE(run, 2);
    if (run < 6) std::cout << "no hostile files at " << HOSTILE_FILES << " (they come with ../shared): the fuzzer's findings alone\n";
}

// A file that never yields its bytes (a pipe no one writes) ends its reader at the time limit.
TEST(HostileFiles, AReaderThatTakesTooLongIsEnded) {
    const fs::path fifo = fs::path(WORK_DIR) / "isolation" / "silent.exr";
    fs::create_directories(fifo.parent_path());
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun r = runTool({"--read-timeout", "1", fifo.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tallomira-host: " + fifo.string() + ": the reader stopped: it took longer than 1 second\n");
    EXPECT_GE(r.seconds, 1.0);
    EXPECT_LE(r.seconds, 1.0 + timeLimit());
    fs::remove(fifo);
}

// The reader's memory limit leaves room for what a library really takes beside the pixels:
// OpenImageIO converts lines 256 at a time, however few an image has, so a wide strip's buffer
// is a hundred times its pixels. A Radiance file of another program's header goes to it.
TEST(ReaderLimits, AWideStripReadThroughOpenImageIOFitsItsLimits) {
    const fs::path file = fs::path(WORK_DIR) / "isolation" / "wide-strip.hdr";
    fs::create_directories(file.parent_path());
    const int width = 100000, height = 4;  // wider than run-length lines allow: flat RGBE
    std::string bytes = "#?PANORAMA\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    for (int i = 0; i < width * height; i++) bytes += std::string("\x80\x40\x20\x81", 4);
    std::ofstream(file, std::ios::binary) << bytes;
    const ToolRun r = runTool({"--do", "choose 1", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}
