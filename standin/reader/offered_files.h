// offered_files.h: the image files the user gives, offered in the host's image list. Each file is
// opened and listed by a reader process of its own (standin/reader/); each of its images is
// decoded, by that reader, when the plug-in first asks for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "standin/reader/reader_process.h"

namespace standin {

// Lists the file's images and adds them to the host's image list; on failure answers false
// with one line naming the file.
bool offerImageFile(const std::string &path, const ReaderLimits &limits, std::string &error);

// The files offered so far, as given.
std::vector<std::string> offeredFiles();

// A file read whole (every image decoded), away from the host's list: what a window reads off
// its drawing thread, and puts in the list once it is done.
struct FileContents {
    std::string path;
    ReaderLimits limits;
    std::shared_ptr<OpenedFile> file;
    std::vector<ImageHeader> headers;
    std::vector<std::shared_ptr<SharedSamples>> samples;
};

// Reads a file whole, from any thread; answers false with one line naming the file.
bool readFileContents(const std::string &path, const ReaderLimits &limits, FileContents &contents, std::string &error);

// Adds a file read whole to the host's image list, its images already decoded.
void offerFileContents(const FileContents &contents);

// Gives the images of a file offered before (the same handles) the contents it was read again
// with; the images it no longer holds keep their last pixels, and each is said in `notes`.
void replaceFileContents(const FileContents &contents, std::vector<std::string> &notes);

}  // namespace standin
