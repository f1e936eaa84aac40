// outputs.h: the pictures a run writes, written so that nothing is ever half there: each into
// a temporary file of its own, created exclusively in the output folder (never through a link
// planted there), every write and the close checked; then all put in place together. On any
// failure the user's earlier files are untouched and nothing is left behind.
#pragma once

#include <string>
#include <vector>

namespace standin {

struct Output {
    std::string name;  // the file name in the output folder
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // top row first; written as an RGB PNG
};

// Writes every output into `folder`; on failure answers false with a one-line reason.
bool writePictures(const std::string &folder, const std::vector<Output> &outputs, std::string &error);

// Makes an interrupted or size-limited run remove its temporary files: a write past a file-size
// limit then fails (it would otherwise kill the process), and SIGINT, SIGTERM and SIGHUP
// remove them before the process ends.
void cleanUpOnSignals();

}  // namespace standin
