// source_file.cpp: POSIX files; streams are copied into an anonymous memory file, so that every
// reader can seek in them as in a regular file.
#include "standin/images/source_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

// Closes only a descriptor that was actually opened; the default -1 is left alone. Copying is
// deleted, so each descriptor is closed once.
SourceFile::~SourceFile() {
    if (fd >= 0) close(fd);
}

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    // For example, "/a/b.tif" gives "b.tif". A path with no slash is answered whole, and a path
    // ending in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Maps an errno value to words that never name the file; any value not listed falls back to
// strerror's text.
std::string reasonOf(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "cannot be read: permission denied";
    case EISDIR: return "is a folder, not an image file";
    case ENOTDIR: return "no such file (a folder in its path is a file)";
    case ENAMETOOLONG: return "no such file (its name is too long)";
    default: return std::string("cannot be read: ") + strerror(error);
    }
}

// Copies a stream into an anonymous memory file; answers its descriptor, or -1 with `why`.
int copyStream(int from, uint64_t *size, std::string &why) {
    // The memory file is what readSource later reads with pread, so a stream's bytes can be read
    // at any offset, as in a regular file.
    const int to = memfd_create("tallomira-input", MFD_CLOEXEC);
    if (to < 0) return why = "cannot be read: no memory for its contents", -1;
    // The 64 KiB buffer is static, so it stays off the stack and is shared by every call.
    static char buffer[1 << 16];
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read is retried rather than taken as a failure.
            if (errno == EINTR) continue;
            why = reasonOf(errno);
            close(to);
            return -1;
        }
        total += static_cast<uint64_t>(n);
        // The total is checked before the bytes are written. A stream of exactly MAX_STREAM_BYTES
        // is accepted, and one byte more fails; the message shows MAX_STREAM_BYTES >> 20, which is
        // 1024 MiB.
        if (total > MAX_STREAM_BYTES) {
            why = "is a stream longer than " + std::to_string(MAX_STREAM_BYTES >> 20) + " MiB, more than this tool reads from one";
            close(to);
            return -1;
        }
        // A write may take fewer bytes than asked, so this loops until all n are written. A write
        // of zero bytes counts as a failure, which keeps the loop from spinning.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                why = "cannot be read: no memory for its contents";
                close(to);
                return -1;
            }
            done += w;
        }
    }
    *size = total;
    return to;
}

}  // namespace

bool openSource(const std::string &path, SourceFile &file, std::string &why) {
    // The path and name are set before anything can fail, so they are present even on failure.
    file.path = path;
    file.name = baseName(path);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a pipe waits for its writer, as cat does
    if (fd < 0) return why = reasonOf(errno), false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = reasonOf(errno);
        close(fd);
        return false;
    }
    // Opening a folder read-only can succeed, so fstat is what tells a folder from a file.
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return why = reasonOf(EISDIR), false;
    }
    if (S_ISREG(st.st_mode)) {
        file.fd = fd;
        file.size = static_cast<uint64_t>(st.st_size);
    } else {
        // A stream's own descriptor is closed whether or not the copy succeeds; only the memory
        // file is kept.
        file.fd = copyStream(fd, &file.size, why);
        close(fd);
        if (file.fd < 0) return false;
    }
    // The answer is ignored. For a file shorter than 16 bytes, the rest of magic keeps its zero
    // initialisation.
    readSource(file, file.magic, sizeof file.magic, 0);
    return true;
}

// Loops because pread may return fewer bytes than asked. It stops at the end of the file (0) or at
// any error other than EINTR, answering the bytes read so far.
size_t readSource(const SourceFile &file, void *buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(file.fd, static_cast<char *>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int SourceBytes::at(uint64_t offset) {
    // Refills the block only when offset lies outside the cached range, starting the new block at
    // offset itself. For example, with start_ 0 and count_ 65536, at(65536) reads a new block from
    // 65536.
    if (offset < start_ || offset - start_ >= count_) {
        start_ = offset;
        count_ = readSource(file_, block_.data(), block_.size(), offset);
        // No bytes at offset means it is at or past the end of the file.
        if (count_ == 0) return -1;
    }
    return block_[offset - start_];
}

}  // namespace standin
