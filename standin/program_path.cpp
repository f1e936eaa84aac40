// program_path.cpp: see program_path.h.
#include "standin/program_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace standin {

std::string besideThisProgram(const std::string &name) {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // Zero means the call failed, and a result of MAX_PATH means the path was cut short; both fall
    // back to the bare name.
    if (n == 0 || n >= MAX_PATH) return name;
    const std::string self(path, n);
    return self.substr(0, self.find_last_of("\\/") + 1) + name;
#else
    char path[4096];
    // readlink adds no terminating null, so the string below is built from exactly n bytes.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return name;
    const std::string self(path, static_cast<size_t>(n));
    // Without a '/', npos + 1 wraps to 0, so the prefix is empty and the result is just `name`.
    return self.substr(0, self.find_last_of('/') + 1) + name;
#endif
}

}  // namespace standin
