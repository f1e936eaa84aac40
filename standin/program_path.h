// program_path.h: files that sit beside this program (the module, the reader, its libraries).
#pragma once

#include <string>

namespace standin {

// The path of a file named `name` in this program's own folder.
std::string besideThisProgram(const std::string &name);

}  // namespace standin
