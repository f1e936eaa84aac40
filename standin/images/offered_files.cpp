// offered_files.cpp: each image of a file becomes a host image whose load decodes it.
#include "standin/images/offered_files.h"

#include <map>

#include "standin/host.h"

namespace standin {

namespace {

struct Offered {
    ReadLimits limits;
    std::vector<Image *> images;  // in the order of the file's entries
};
std::vector<std::pair<std::string, Offered>> files;

// What loads an image of a file: its decoding into the host's one buffer for it.
std::function<bool(Image &, std::string &)> loaderOf(const ImageEntry &entry) {
    auto decode = entry.decode;
    const std::string path = entry.path;
    const int width = entry.width, height = entry.height;
    return [decode, path, width, height](Image &image, std::string &message) {
        std::string why;
        DecodedImage pixels;
        if (!decode(pixels, why)) return message = path + ": " + why, false;
        image.pixels = std::move(pixels.rgb);
        image.pixels8 = std::move(pixels.rgb8);
        image.pixels16 = std::move(pixels.rgb16);
        image.width = width;
        image.height = height;
        return true;
    };
}

// Makes `image` load afresh: its pixels go, and its size until it is loaded again.
void reload(Image &image, std::function<bool(Image &, std::string &)> load) {
    std::vector<float>().swap(image.pixels);
    std::vector<uint8_t>().swap(image.pixels8);
    std::vector<uint16_t>().swap(image.pixels16);
    image.width = image.height = 0;
    image.load = std::move(load);
}

}  // namespace

bool offerImageFile(const std::string &path, const ReadLimits &limits, std::string &error) {
    std::vector<ImageEntry> entries;
    if (!listImageFile(path, limits, entries, error)) return false;
    Offered offered;
    offered.limits = limits;
    for (const ImageEntry &entry : entries) offered.images.push_back(&addLoadedImage(entry.name, loaderOf(entry)));
    files.emplace_back(path, std::move(offered));
    return true;
}

std::vector<std::string> offeredFiles() {
    std::vector<std::string> paths;
    for (const auto &file : files) paths.push_back(file.first);
    return paths;
}

bool reofferImageFile(const std::string &path, std::string &error) {
    for (auto &file : files) {
        if (file.first != path) continue;
        std::vector<ImageEntry> entries;
        const bool listed = listImageFile(path, file.second.limits, entries, error);
        for (size_t i = 0; i < file.second.images.size(); i++) {
            Image &image = *file.second.images[i];
            if (!image.listed) continue;
            if (listed && i < entries.size()) {
                reload(image, loaderOf(entries[i]));
            } else {
                const std::string why = listed ? path + ": the file no longer holds this image" : error;
                reload(image, [why](Image &, std::string &message) { return message = why, false; });
            }
        }
        return listed;
    }
    return error = path + ": not offered", false;
}

}  // namespace standin
