// options.h: tallomira-host's command line.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace standin {

struct Options {
    std::string module;  // empty: tallomira.so beside this program
    std::string outDir = ".";
    std::vector<std::string> images;
    std::vector<std::string> actions;  // --do, in order
    std::string scriptFile;
    bool outGiven = false;   // --out was given
    uint64_t maxPixels = 0;  // 0: the default limit
    int readSeconds = 120;   // --read-timeout: the longest a reader may take over one request
    bool window = false;     // --window
    std::string replay;      // --replay: frames of input for the panel, drawn offscreen
    float scale = 1.0f;      // --scale
    bool frameStats = false;
    bool json = false;
    bool help = false;
};

// Exit statuses.
enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

extern const char USAGE[];

// Parses argv; on a mistake answers false with a one-line reason.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

}  // namespace standin
