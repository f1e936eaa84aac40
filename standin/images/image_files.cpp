// image_files.cpp: opening a file, choosing its reader by its first bytes, the size limit and
// the messages.
#include "standin/images/image_files.h"

namespace standin {

bool listImages(const std::shared_ptr<SourceFile> &file, const ReadLimits &limits, std::vector<ImageEntry> &entries,
                std::string &why) {
    if (file->size == 0) return why = "is empty", false;
    if (isExr(*file)) return listExr(file, limits, entries, why);
    return listWithOiio(file, limits, entries, why);
}

bool listImageFile(const std::string &path, const ReadLimits &limits, std::vector<ImageEntry> &entries, std::string &error) {
    auto file = std::make_shared<SourceFile>();
    std::string why;
    const size_t first = entries.size();
    if (!openSource(path, *file, why) || !listImages(file, limits, entries, why)) {
        error = path + ": " + why;
        return false;
    }
    for (size_t i = first; i < entries.size(); i++) entries[i].path = path;
    return true;
}

}  // namespace standin
