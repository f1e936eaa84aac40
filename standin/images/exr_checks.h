// exr_checks.h: what an OpenEXR file must pass before the library's C++ reader opens it. That
// reader takes the memory a header attribute declares before reading it, and accepts some
// damaged headers and block tables, then hands back values it never wrote; the library's C core
// parses strictly and knows every block's size.
#pragma once

#include "standin/images/image_reader.h"

namespace standin {

// Every attribute of every header ends within the file, and there are not absurdly many.
bool exrAttributesFit(const SourceFile &file, ReadError &error);

// The core accepts the headers and the table of blocks, and every block of each part's
// full-resolution image lies whole within the file (a stored one exactly the size of its pixels).
bool exrCheckedByCore(const SourceFile &file, ReadError &error);

}  // namespace standin
