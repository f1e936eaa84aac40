// source_file.h: an input file, opened once. Its size and its pixels are read from this one
// open file, so a file that changes on disk (or a pipe that serves something else the second
// time) cannot give a size from one version and pixels from another.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace standin {

struct SourceFile {
    std::string path;  // as the user gave it
    std::string name;  // the file's own name, shown in the image list
    int fd = -1;       // read with pread; a pipe's bytes are first copied into memory
    uint64_t size = 0;
    unsigned char magic[16] = {};  // the first bytes, zero-padded
    SourceFile() = default;
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;
    ~SourceFile();
};

// A pipe, a terminal or another stream is read into memory up to this many bytes.
constexpr uint64_t MAX_STREAM_BYTES = uint64_t{1} << 30;

// Opens `path` (a regular file, or a stream read whole into memory). On failure answers false
// with a reason in words that does not name the file: "no such file", "is a folder" ...
bool openSource(const std::string &path, SourceFile &file, std::string &why);

// Reads `size` bytes at `offset`; answers how many it read (fewer at the end of the file).
size_t readSource(const SourceFile &file, void *buffer, size_t size, uint64_t offset);

// The file's bytes one at a time, read a block at a time, for walking a header.
class SourceBytes {
public:
    explicit SourceBytes(const SourceFile &file) : file_(file), block_(1 << 16) {}
    int at(uint64_t offset);  // -1 past the end of the file

private:
    const SourceFile &file_;
    std::vector<unsigned char> block_;
    uint64_t start_ = 0;
    size_t count_ = 0;
};

// A whole number of `bytes` bytes at `p`, least or most significant byte first.
inline uint64_t littleEndian(const unsigned char *p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}
inline uint64_t bigEndian(const unsigned char *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

// The file's name without its folder.
std::string baseName(const std::string &path);

}  // namespace standin
