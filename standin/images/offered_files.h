// offered_files.h: the image files the user gives, offered in the host's image list, each image
// decoded when the plug-in first asks for it, and read again when its file changes on disk.
#pragma once

#include <string>
#include <vector>

#include "standin/images/image_files.h"

namespace standin {

// Lists the file's images and adds them to the host's image list; on failure answers false
// with one line naming the file.
bool offerImageFile(const std::string &path, const ReadLimits &limits, std::string &error);

// The files offered so far, as given.
std::vector<std::string> offeredFiles();

// Reads the file again: its images in the list (the same handles) take the new contents the
// next time the plug-in asks for their size. Answers false, with one line, where the file can
// no longer be read; its images then fail to load with that line.
bool reofferImageFile(const std::string &path, std::string &error);

}  // namespace standin
