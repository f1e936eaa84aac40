// reader_process.cpp: see reader_process.h.
#include "standin/reader/reader_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>

#include "standin/program_path.h"
#include "standin/reader/sanitizer.h"

extern char **environ;

namespace standin {

namespace {

// The readers at work, which stopAllReaders ends; after it, none starts work.
std::mutex working;
std::set<ReaderProcess *> atWork;
std::atomic<bool> allStopped{false};

constexpr size_t MAX_SAID = 64 << 10;  // of a reader's standard error, kept to pass on

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The reader's environment: this one's, and under the address sanitizer the bounds it keeps in
// place of an address-space limit, which it cannot have (its shadow reserves terabytes):
// allocations beyond them fail as they would under the limit, and a reader whose resident memory
// grows past them ends.
std::vector<std::string> readerEnvironment(const ReaderLimits &limits) {
    std::vector<std::string> out;
    std::string asan;
    for (char **e = environ; *e; e++) {
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0) asan = *e + 13;
        else out.push_back(*e);
    }
    if (underAddressSanitizer) {
        const uint64_t mib = (READER_ALLOWANCE + OIIO_MAPPINGS + limits.maxPixels * BYTES_A_PIXEL) >> 20;
        asan += std::string(asan.empty() ? "" : ":") + "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(mib) +
                ":hard_rss_limit_mb=" + std::to_string(mib + (READER_ALLOWANCE >> 20));
    }
    if (!asan.empty()) out.push_back("ASAN_OPTIONS=" + asan);
    return out;
}

std::string describeSignal(int signal) {
    switch (signal) {
    case SIGSEGV: return "it crashed (a segmentation fault)";
    case SIGBUS: return "it crashed (a bus error)";
    case SIGILL: return "it crashed (an illegal instruction)";
    case SIGFPE: return "it crashed (an arithmetic fault)";
    case SIGABRT: return "it aborted";
    case SIGXCPU: return "it used up its processor time";
    case SIGKILL: return "it was killed (out of memory, or by another program)";
    default: return std::string("it ended on signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
}

}  // namespace

OpenedFile::~OpenedFile() {
    if (fd >= 0) close(fd);
}

SharedSamples::~SharedSamples() {
    if (data) munmap(const_cast<void *>(data), bytes);
}

ReaderProcess::ReaderProcess(const ReaderLimits &limits) : limits_(limits) {}

ReaderProcess::~ReaderProcess() { finish(); }

bool ReaderProcess::start(ReadError &error) {
    int pair[2], pipeFds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(error, ReadFailure::readerStopped, "cannot be read: no reader process can be started");
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        close(pair[0]), close(pair[1]);
        return fail(error, ReadFailure::readerStopped, "cannot be read: no reader process can be started");
    }
    // The reader's socket is its descriptor 3 and its standard error the pipe; nothing else of
    // this process goes with it (every other descriptor here is close-on-exec).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // STANDIN_READER names another reader program: the tests' one, without the format checks.
    const char *chosen = getenv("STANDIN_READER");
    const std::string program = chosen && *chosen ? chosen : besideThisProgram("standin-reader");
    const std::string maxPixels = std::to_string(limits_.maxPixels), seconds = std::to_string(limits_.seconds);
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(maxPixels.c_str()),
                    const_cast<char *>(seconds.c_str()), nullptr};
    std::vector<std::string> environment = readerEnvironment(limits_);
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pair[0]), close(pipeFds[0]);
        return fail(error, ReadFailure::readerStopped,
                    "cannot be read: the reader (standin-reader, beside this program) cannot be started: " + std::string(strerror(spawned)));
    }
    socket_ = pair[0];
    errors_ = pipeFds[0];
    pid_ = pid;
    return true;
}

void ReaderProcess::stop() {
    stopped_ = true;
    const pid_t pid = pid_;
    if (pid > 0) kill(pid, SIGKILL);
}

void ReaderProcess::finish() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    const pid_t pid = pid_.exchange(-1);
    if (pid > 0) {
        // The reader ends when its socket closes; one that does not at once is ended.
        int status;
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(1000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (errors_ >= 0) close(errors_);
    errors_ = -1;
}

// The reader is gone without an answer: says how, in words, and passes on what it wrote.
bool ReaderProcess::ended(ReadError &error) {
    const pid_t pid = pid_.exchange(-1);
    int status = 0;
    if (pid > 0) {
        if (!timedOut_ && !stopped_) {
            // Its socket closed as it ended: what it wrote last is still in the pipe.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    char buffer[4096];
    for (ssize_t n; errors_ >= 0 && (n = read(errors_, buffer, sizeof buffer)) > 0;)
        if (said_.size() < MAX_SAID) said_.append(buffer, static_cast<size_t>(n));
    std::string how;
    if (stopped_) how = "it was stopped";
    else if (timedOut_) how = "it took longer than " + std::to_string(limits_.seconds) + (limits_.seconds == 1 ? " second" : " seconds");
    else if (WIFSIGNALED(status)) how = describeSignal(WTERMSIG(status));
    else if (WIFEXITED(status)) how = "it ended without an answer (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    else how = "it ended without an answer";
    if (!said_.empty() && !stopped_) {
        fflush(stdout);
        fputs(said_.c_str(), stderr);
        if (said_.back() != '\n') fputc('\n', stderr);
        fflush(stderr);
    }
    said_.clear();
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    return fail(error, ReadFailure::readerStopped, "the reader stopped: " + how);
}

void stopAllReaders() {
    std::lock_guard<std::mutex> guard(working);
    allStopped = true;
    for (ReaderProcess *reader : atWork) reader->stop();
}

bool ReaderProcess::call(Packet &request, Packet &reply, ReadError &error) {
    {
        std::lock_guard<std::mutex> guard(working);
        if (allStopped) stopped_ = true;
        else atWork.insert(this);
    }
    const bool answered = exchange(request, reply, error);
    std::lock_guard<std::mutex> guard(working);
    atWork.erase(this);
    return answered;
}

bool ReaderProcess::exchange(Packet &request, Packet &reply, ReadError &error) {
    if (stopped_) return fail(error, ReadFailure::readerStopped, "the reader stopped: it was stopped");
    if (pid_ <= 0 && !start(error)) return false;
    said_.clear();
    timedOut_ = false;
    if (!sendPacket(socket_, request)) return ended(error);
    const double deadline = now() + limits_.seconds;
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {errors_, POLLIN, 0}};
        const double left = deadline - now();
        if (left <= 0) {
            timedOut_ = true;
            return ended(error);
        }
        const int ready = poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) return ended(error);
        if (ready <= 0) continue;
        if (fds[1].revents) {
            char buffer[4096];
            const ssize_t n = read(errors_, buffer, sizeof buffer);
            if (n > 0 && said_.size() < MAX_SAID) said_.append(buffer, static_cast<size_t>(n));
        }
        if (fds[0].revents) {
            if (!receivePacket(socket_, reply)) return ended(error);
            return true;
        }
    }
}

namespace {

bool unexpectedAnswer(ReadError &error) {
    return fail(error, ReadFailure::readerStopped, "the reader stopped: an answer it cannot have given");
}

// The descriptor a reply brought, closed when its reader is done with it unless taken.
struct ReceivedDescriptor {
    int fd;
    ~ReceivedDescriptor() {
        if (fd >= 0) close(fd);
    }
    int take() { return std::exchange(fd, -1); }
};

// The reply's kind, or a failure: the reader's own, or one of an answer it cannot have given.
bool answered(Packet &reply, Reply expected, ReadError &error) {
    uint8_t kind = 0;
    if (!reply.get8(kind)) return unexpectedAnswer(error);
    if (kind == static_cast<uint8_t>(Reply::failed)) return reply.getError(error) ? false : unexpectedAnswer(error);
    return kind == static_cast<uint8_t>(expected) || unexpectedAnswer(error);
}

}  // namespace

bool ReaderProcess::list(const std::string &path, std::shared_ptr<OpenedFile> &file, std::vector<ImageHeader> &images,
                         ReadError &error) {
    Packet request, reply;
    request.put8(static_cast<uint8_t>(Request::list));
    request.putString(path);
    if (!call(request, reply, error)) return false;
    ReceivedDescriptor opened{reply.fd};
    uint64_t size = 0, count = 0;
    if (!answered(reply, Reply::listed, error)) return false;
    if (opened.fd < 0 || !reply.get64(size) || !reply.get64(count)) return unexpectedAnswer(error);
    file = std::make_shared<OpenedFile>();
    file->fd = opened.take();
    file->size = size;
    const size_t slash = path.find_last_of('/');
    file->name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (uint64_t i = 0; i < count; i++) {
        ImageHeader image;
        if (!reply.getHeader(image)) return unexpectedAnswer(error);
        images.push_back(image);
    }
    return true;
}

bool ReaderProcess::attach(const std::shared_ptr<OpenedFile> &file, ReadError &error) {
    Packet request, reply;
    request.put8(static_cast<uint8_t>(Request::attach));
    request.putString(file->name);
    request.fd = file->fd;
    if (!call(request, reply, error)) return false;
    ReceivedDescriptor none{reply.fd};
    return answered(reply, Reply::attached, error);
}

bool ReaderProcess::decode(const ImageHeader &image, std::shared_ptr<SharedSamples> &samples, ReadError &error) {
    Packet request, reply;
    request.put8(static_cast<uint8_t>(Request::decode));
    request.putHeader(image);
    if (!call(request, reply, error)) return false;
    ReceivedDescriptor memory{reply.fd};  // a mapping keeps the samples once it is closed
    if (!answered(reply, Reply::decoded, error)) return false;
    const uint64_t bytes = image.pixelBytes();
    struct stat st;
    if (memory.fd < 0 || fstat(memory.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != bytes) return unexpectedAnswer(error);
    samples = std::make_shared<SharedSamples>();
    if (bytes) {
        // Mapped with its pages at once: the plug-in reads them all, and a fault a page cost
        // more than the whole mapping.
        void *data = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, memory.fd, 0);
        if (data == MAP_FAILED) return fail(error, ReadFailure::tooLarge, "too large: no memory to hold its pixels");
        samples->data = data;
        samples->bytes = static_cast<size_t>(bytes);
    }
    return true;
}

}  // namespace standin
