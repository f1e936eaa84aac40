// exr_core.h: OpenEXR files as the library's C core reads them: from the one open file, with its
// failures kept quiet (they are put in words by the callers) and a file that ends early told
// from a damaged one.
#pragma once

#include <openexr.h>

#include <atomic>

#include "standin/images/source_file.h"

namespace standin {

struct CoreSource {
    const SourceFile *file;
    std::atomic<bool> pastTheEnd{false};  // the core asked for bytes where the file has none: it was cut short
};

// Opens the file with the core, reading through `source`; answers false with the context finished.
bool startCore(CoreSource &source, exr_context_t &context);

// A part's full-resolution data window, as its width and height.
struct CoreWindow {
    int64_t x, y, width, height;
};
inline CoreWindow windowOf(const exr_attr_box2i_t &box) {
    return {box.min.x, box.min.y, int64_t{box.max.x} - box.min.x + 1, int64_t{box.max.y} - box.min.y + 1};
}

}  // namespace standin
