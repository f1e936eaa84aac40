// standin-reader: the process a file is read in, one per file, started by the tool.
//   standin-reader MAX_PIXELS SECONDS       (its socket to the tool is descriptor 3)
//
// Before it touches a file it bounds itself: its address space, its processor time, its open
// files. The bounds then follow what it is doing, always within the first: while a header is
// read, its libraries and a fixed allowance plus twice the file's size; while an image is
// decoded, that and what the image's samples and its reader need, as the header declared. A
// file that would take more makes an allocation fail, and the reader says so; anything worse
// ends this process alone, and the tool says that in words.
//
// Its standard error goes to the tool, which passes it on where this process ends abnormally (a
// crash or a sanitizer's report) and drops the libraries' chatter otherwise.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "standin/images/image_files.h"
#include "standin/images/oiio_checks.h"
#include "standin/images/oiio_entry.h"
#include "standin/reader/limits.h"
#include "standin/reader/protocol.h"
#include "standin/reader/sanitizer.h"

using namespace standin;

namespace {

constexpr int SOCKET = 3;

#ifndef UNDER_ADDRESS_SANITIZER
uint64_t addressSpace() {
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return uint64_t{pages} * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}
#else
// The address sanitizer reserves terabytes of address space, so this process can have no limit
// on it: its heap is counted through the sanitizer's allocation hooks instead, against the same
// bounds, and where an allocation passes them the reader answers "too large" (an answer made
// beforehand, since nothing may be allocated then) and ends.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t), void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *);
extern "C" size_t __sanitizer_get_current_allocated_bytes();

std::atomic<int64_t> heapBytes{0}, heapBound{INT64_MAX};
Packet *tooLargeAnswer;

void onAllocate(const volatile void *, size_t size) {
    if (heapBytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size) <= heapBound) return;
    static std::atomic<bool> answered{false};
    if (!answered.exchange(true)) sendPacket(SOCKET, *tooLargeAnswer);
    _exit(0);
}

void onFree(const volatile void *block) { heapBytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(block)); }

void countTheHeap() {
    tooLargeAnswer = new Packet;
    tooLargeAnswer->put8(static_cast<uint8_t>(Reply::failed));
    tooLargeAnswer->putError({ReadFailure::tooLarge, "too large: it needs more memory than a reader may take"});
    heapBytes = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
}
#endif

// The memory this process may use from now on: what it maps already and `more`.
void allowMore(uint64_t more) {
#ifndef UNDER_ADDRESS_SANITIZER
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    const uint64_t wanted = addressSpace() + more;
    limit.rlim_cur = wanted < limit.rlim_max ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
#else
    heapBound = heapBytes + static_cast<int64_t>(more);
#endif
}

void boundItself(const ReaderLimits &limits) {
    mallopt(M_ARENA_MAX, 2);  // each arena reserves 64 MB of address space
    const rlimit files = {READER_FILES, READER_FILES};
    setrlimit(RLIMIT_NOFILE, &files);
    const rlim_t cpu = static_cast<rlim_t>(limits.seconds) * std::max(1u, std::thread::hardware_concurrency()) + 1;
    const rlimit processor = {cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &processor);
#ifndef UNDER_ADDRESS_SANITIZER
    const uint64_t most = addressSpace() + OIIO_MAPPINGS + READER_ALLOWANCE + 2 * (uint64_t{1} << 30) +
                          limits.maxPixels * BYTES_A_PIXEL;
    const rlimit space = {static_cast<rlim_t>(READER_ALLOWANCE + addressSpace()), static_cast<rlim_t>(most)};
    setrlimit(RLIMIT_AS, &space);
#else
    countTheHeap();
    allowMore(READER_ALLOWANCE);
#endif
}

// The file this process reads, and whether its reader's library is loaded.
struct Reading {
    SourceFile file;
    bool open = false;
};

bool failed(Packet &reply, const ReadError &error) {
    reply = Packet();
    reply.put8(static_cast<uint8_t>(Reply::failed));
    reply.putError(error);
    return true;
}

// Loads what reads the file before the bound of its header comes into force: OpenImageIO maps
// hundreds of megabytes of libraries, which are not the file's doing.
void prepareFor(const SourceFile &file, const ReadLimits &readLimits) {
    ReadError error;
    // A file its checks refuse is refused without the library.
    if (readerOf(file, error) == &oiioReader && oiioChecksPass(file, oiioFormatOf(file), readLimits, error)) {
        allowMore(OIIO_MAPPINGS);
        oiioEntryPoints(error);
    }
    allowMore(READER_ALLOWANCE + 2 * file.size);
}

void handleList(Packet &request, Packet &reply, Reading &r, const ReadLimits &readLimits) {
    std::string path, why;
    if (!request.getString(path)) return (void)failed(reply, {ReadFailure::readerStopped, "the reader stopped: a request it cannot read"});
    if (!openSource(path, r.file, why)) return (void)failed(reply, {ReadFailure::cannotOpen, why});
    r.open = true;
    prepareFor(r.file, readLimits);
    std::vector<ImageHeader> images;
    ReadError error;
    if (!readHeaders(r.file, readLimits, images, error)) return (void)failed(reply, error);
    reply.put8(static_cast<uint8_t>(Reply::listed));
    reply.put64(r.file.size);
    reply.put64(images.size());
    for (const ImageHeader &image : images) reply.putHeader(image);
    reply.fd = r.file.fd;
}

void handleAttach(Packet &request, Packet &reply, Reading &r, const ReadLimits &readLimits) {
    std::string name;
    struct stat st;
    if (request.fd < 0 || !request.getString(name) || fstat(request.fd, &st) != 0)
        return (void)failed(reply, {ReadFailure::readerStopped, "the reader stopped: a request it cannot read"});
    r.file.fd = request.fd;
    request.fd = -1;
    r.file.path = r.file.name = name;
    r.file.size = static_cast<uint64_t>(st.st_size);
    readSource(r.file, r.file.magic, sizeof r.file.magic, 0);
    r.open = true;
    prepareFor(r.file, readLimits);
    reply.put8(static_cast<uint8_t>(Reply::attached));
}

void handleDecode(Packet &request, Packet &reply, Reading &r) {
    ImageHeader image;
    if (!r.open || !request.getHeader(image))
        return (void)failed(reply, {ReadFailure::readerStopped, "the reader stopped: a request it cannot read"});
    const uint64_t bytes = image.pixelBytes();
    allowMore(READER_ALLOWANCE + 2 * r.file.size + bytes + image.workBytes);
    // The samples in shared memory, which the tool maps as it is: pages are taken only as values
    // are written.
    const int memory = memfd_create("standin-pixels", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, static_cast<off_t>(bytes)) != 0) {
        if (memory >= 0) close(memory);
        return (void)failed(reply, {ReadFailure::tooLarge, "too large: no memory for its pixels"});
    }
    void *data = bytes ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0) : nullptr;
    if (data == MAP_FAILED) {
        close(memory);
        return (void)failed(reply, {ReadFailure::tooLarge, "too large: no memory for its pixels"});
    }
    ReadError error;
    const bool read = readPixels(r.file, image, {data, static_cast<size_t>(bytes), memory}, error);
    if (data) munmap(data, bytes);
    if (!read) {
        close(memory);
        return (void)failed(reply, error);
    }
    reply.put8(static_cast<uint8_t>(Reply::decoded));
    reply.fd = memory;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef WITHOUT_OIIO_CHECKS
    oiioChecksOn = false;
#endif
    ReaderLimits limits;
    if (argc != 3) {
        fprintf(stderr, "usage: standin-reader MAX_PIXELS SECONDS (started by tallomira-host)\n");
        return 2;
    }
    limits.maxPixels = strtoull(argv[1], nullptr, 10);
    limits.seconds = atoi(argv[2]);
    boundItself(limits);
    signal(SIGPIPE, SIG_IGN);
    ReadLimits readLimits;
    readLimits.maxPixels = limits.maxPixels;
    Reading reading;
    for (Packet request; receivePacket(SOCKET, request);) {
        Packet reply;
        uint8_t kind = 0;
        request.get8(kind);
        try {
            switch (static_cast<Request>(kind)) {
            case Request::list: handleList(request, reply, reading, readLimits); break;
            case Request::attach: handleAttach(request, reply, reading, readLimits); break;
            case Request::decode: handleDecode(request, reply, reading); break;
            default: failed(reply, {ReadFailure::readerStopped, "the reader stopped: a request it cannot read"});
            }
        } catch (const std::bad_alloc &) {
            failed(reply, {ReadFailure::tooLarge, "too large: it needs more memory than a reader may take"});
        } catch (const std::exception &) {
            failed(reply, {ReadFailure::damaged, "damaged: its data cannot be decoded"});
        }
        if (request.fd >= 0) close(request.fd);
        const bool sent = sendPacket(SOCKET, reply);
        if (reply.fd >= 0 && reply.fd != reading.file.fd) close(reply.fd);
        if (!sent) break;
    }
    return 0;
}
