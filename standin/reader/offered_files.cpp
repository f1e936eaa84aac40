// offered_files.cpp: each image of a file becomes a host image whose load asks the file's reader
// for its pixels, which stay in the reader's shared memory.
#include "standin/reader/offered_files.h"

#include <memory>

#include "standin/host.h"
#include "standin/reader/reader_process.h"

namespace standin {

namespace {

// Readers that have listed a file and wait to decode its images: each keeps its libraries
// loaded (a hundred megabytes for OpenImageIO's), so past this many a reader ends once it has
// listed, and a new one is started on the open file when an image is asked for.
constexpr int WAITING_READERS = 4;
int waitingReaders = 0;

// A file as offered: the reader that listed it while it waits, its images and their headers.
struct Offered {
    std::string path;
    ReaderLimits limits;
    std::shared_ptr<OpenedFile> file;
    std::shared_ptr<ReaderProcess> reader;
    std::vector<ImageHeader> headers;
    std::vector<Image *> images;
    size_t undecoded = 0;
    void letReaderGo() {
        if (reader) waitingReaders--;
        reader.reset();
    }
};
std::vector<std::shared_ptr<Offered>> files;

// The reader of an offered file: the one that listed it, or a new one given the open file.
std::shared_ptr<ReaderProcess> readerOf(Offered &offered, ReadError &error) {
    if (offered.reader) return offered.reader;
    auto reader = std::make_shared<ReaderProcess>(offered.limits);
    if (!reader->attach(offered.file, error)) return nullptr;
    return reader;
}

// What loads image `index` of an offered file: its pixels, decoded by the file's reader.
std::function<bool(Image &, std::string &)> loaderOf(const std::shared_ptr<Offered> &offered, size_t index) {
    return [offered, index](Image &image, std::string &message) {
        Offered &o = *offered;
        const ImageHeader &header = o.headers[index];
        ReadError error;
        std::shared_ptr<SharedSamples> samples;
        std::shared_ptr<ReaderProcess> reader = readerOf(o, error);
        const bool decoded = reader && reader->decode(header, samples, error);
        if (o.undecoded > 0 && --o.undecoded == 0) o.letReaderGo();  // nothing more to ask of it
        if (!decoded) {
            if (error.kind == ReadFailure::readerStopped) o.letReaderGo();
            return message = o.path + ": " + error.words, false;
        }
        image.pixels.type = header.samples;
        image.pixels.data = samples->data;
        image.pixels.owner = samples;
        image.width = header.width;
        image.height = header.height;
        return true;
    };
}

// Lists the file at `path` into `offered` (its file, headers and reader).
bool listInto(Offered &offered, std::string &error) {
    auto reader = std::make_shared<ReaderProcess>(offered.limits);
    ReadError failure;
    std::shared_ptr<OpenedFile> file;
    std::vector<ImageHeader> headers;
    if (!reader->list(offered.path, file, headers, failure)) return error = offered.path + ": " + failure.words, false;
    offered.letReaderGo();
    offered.file = file;
    offered.headers = headers;
    offered.undecoded = headers.size();
    if (waitingReaders < WAITING_READERS) {
        offered.reader = reader;
        waitingReaders++;
    }
    return true;
}

}  // namespace

bool offerImageFile(const std::string &path, const ReaderLimits &limits, std::string &error) {
    auto offered = std::make_shared<Offered>();
    offered->path = path;
    offered->limits = limits;
    if (!listInto(*offered, error)) return false;
    for (size_t i = 0; i < offered->headers.size(); i++)
        offered->images.push_back(&addLoadedImage(offered->headers[i].name, loaderOf(offered, i)));
    files.push_back(offered);
    return true;
}

std::vector<std::string> offeredFiles() {
    std::vector<std::string> paths;
    for (const auto &file : files) paths.push_back(file->path);
    return paths;
}

bool readFileContents(const std::string &path, const ReaderLimits &limits, FileContents &contents, std::string &error) {
    contents = FileContents();
    contents.path = path;
    contents.limits = limits;
    ReaderProcess reader(limits);
    ReadError failure;
    if (!reader.list(path, contents.file, contents.headers, failure)) return error = path + ": " + failure.words, false;
    for (const ImageHeader &header : contents.headers) {
        std::shared_ptr<SharedSamples> samples;
        if (!reader.decode(header, samples, failure)) return error = path + ": " + failure.words, false;
        contents.samples.push_back(samples);
    }
    return true;
}

namespace {

// An image's pixels from a file read whole.
void takePixels(Image &image, const FileContents &contents, size_t index) {
    const ImageHeader &header = contents.headers[index];
    image.pixels.type = header.samples;
    image.pixels.data = contents.samples[index]->data;
    image.pixels.owner = contents.samples[index];
    image.width = header.width;
    image.height = header.height;
    image.load = nullptr;
}

}  // namespace

void offerFileContents(const FileContents &contents) {
    auto offered = std::make_shared<Offered>();
    offered->path = contents.path;
    offered->limits = contents.limits;
    offered->file = contents.file;
    offered->headers = contents.headers;
    for (size_t i = 0; i < contents.headers.size(); i++) {
        Image &image = addLoadedImage(contents.headers[i].name, nullptr);
        takePixels(image, contents, i);
        offered->images.push_back(&image);
    }
    files.push_back(offered);
}

void replaceFileContents(const FileContents &contents, std::vector<std::string> &notes) {
    for (const auto &offered : files) {
        if (offered->path != contents.path) continue;
        offered->letReaderGo();
        offered->file = contents.file;
        offered->undecoded = 0;
        for (size_t i = 0; i < offered->images.size(); i++) {
            Image &image = *offered->images[i];
            if (!image.listed) continue;
            if (i < contents.headers.size()) {
                offered->headers[i] = contents.headers[i];
                takePixels(image, contents, i);
            } else {
                notes.push_back(contents.path + ": the file no longer holds \"" + image.name + "\"; its last pixels stay");
            }
        }
        for (size_t i = offered->images.size(); i < contents.headers.size(); i++) {
            Image &image = addLoadedImage(contents.headers[i].name, nullptr);
            takePixels(image, contents, i);
            offered->images.push_back(&image);
            offered->headers.push_back(contents.headers[i]);
        }
        return;
    }
}

}  // namespace standin
