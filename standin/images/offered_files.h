// offered_files.h: the image files the user gives, offered in the host's image list. Each file is
// opened and listed by a reader process of its own (standin/reader/); each of its images is
// decoded, by that reader, when the plug-in first asks for it.
#pragma once

#include <string>
#include <vector>

#include "standin/reader/limits.h"

namespace standin {

// Lists the file's images and adds them to the host's image list; on failure answers false
// with one line naming the file.
bool offerImageFile(const std::string &path, const ReaderLimits &limits, std::string &error);

// The files offered so far, as given.
std::vector<std::string> offeredFiles();

// Reads the file again: its images in the list (the same handles) take the new contents the
// next time the plug-in asks for their size. Answers false, with one line, where the file can
// no longer be read; its images then fail to load with that line.
bool reofferImageFile(const std::string &path, std::string &error);

}  // namespace standin
