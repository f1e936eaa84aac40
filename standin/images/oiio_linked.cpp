// oiio_linked.cpp: the OpenImageIO reader's entry points for programs that link OpenImageIO
// themselves (the tests and the fuzzers), where the tool's reader loads standin-oiio.so.
#include "standin/images/oiio_entry.h"

extern "C" const standin::OiioEntryPoints standinOiioEntryPoints;

namespace standin {

const OiioEntryPoints *oiioEntryPoints(ReadError &) { return &standinOiioEntryPoints; }

}  // namespace standin
