// reader_process.h: a file read in a process of its own (standin-reader, beside this program),
// so that a fault in an image library ends one reader and never the tool or the window.
//
// The reader is started from nothing of this process's state (posix_spawn of a small program, not
// a fork of this one, whose threads could hold locks), bounds itself before it touches the file,
// opens it (waiting for a pipe's writer as cat does, reading a stream whole) and hands it back
// open, so that everything later is read from that one open file. An image's pixels come back in
// shared memory, mapped here without a copy. Every answer has a kind and words; a reader that
// ends abnormally, or takes longer than its time, is ended and said so in words, with whatever it
// wrote on its standard error (a crash or a sanitizer's report) passed on to this one's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "standin/images/image_reader.h"
#include "standin/reader/limits.h"
#include "standin/reader/protocol.h"

namespace standin {

// A file as a reader opened it: its descriptor (held here) and its name.
struct OpenedFile {
    int fd = -1;
    std::string name;
    uint64_t size = 0;
    OpenedFile() = default;
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;
    ~OpenedFile();
};

// An image's samples in shared memory, unmapped when the last owner lets go.
struct SharedSamples {
    const void *data = nullptr;
    size_t bytes = 0;
    ~SharedSamples();
};

// Ends every reader at work and refuses new work: the window closes while a file is read.
void stopAllReaders();

class ReaderProcess {
public:
    explicit ReaderProcess(const ReaderLimits &limits);
    ~ReaderProcess();  // ends the reader
    ReaderProcess(const ReaderProcess &) = delete;
    ReaderProcess &operator=(const ReaderProcess &) = delete;

    // Opens the file at `path` and lists its images.
    bool list(const std::string &path, std::shared_ptr<OpenedFile> &file, std::vector<ImageHeader> &images, ReadError &error);

    // Gives the reader a file that another reader opened and listed.
    bool attach(const std::shared_ptr<OpenedFile> &file, ReadError &error);

    // Decodes one image of the file.
    bool decode(const ImageHeader &image, std::shared_ptr<SharedSamples> &samples, ReadError &error);

    // Ends the reader at once, from any thread: the request it is working on fails as stopped.
    void stop();

private:
    bool start(ReadError &error);
    bool call(Packet &request, Packet &reply, ReadError &error);      // while registered at work
    bool exchange(Packet &request, Packet &reply, ReadError &error);  // the request and its answer
    void finish();
    bool ended(ReadError &error);

    ReaderLimits limits_;
    std::atomic<pid_t> pid_{-1};
    int socket_ = -1, errors_ = -1;
    std::atomic<bool> stopped_{false};
    bool timedOut_ = false;
    std::string said_;  // what the reader wrote on its standard error
};

}  // namespace standin
