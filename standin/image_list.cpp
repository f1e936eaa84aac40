// image_list.cpp: the stand-in "LW Image List 4": images held in memory, in list order.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "standin/host.h"
#include "standin/services.h"

namespace standin {

namespace {

Image *asImage(void *handle) { return static_cast<Image *>(handle); }

void *imageFirst() { return host().images.empty() ? nullptr : host().images.front(); }

void *imageNext(void *image) {
    std::vector<Image *> &list = host().images;
    auto at = std::find(list.begin(), list.end(), asImage(image));
    if (at == list.end() || ++at == list.end()) return nullptr;
    return *at;
}

[[noreturn]] void removedImage(const Image &image, const char *call) {
    hostFault(std::string(call) + " on the image \"" + image.name + "\", which was removed from the list");
}

const char *imageName(void *handle) {
    const Image *image = asImage(handle);
    if (!image->listed) removedImage(*image, "imageName");
    return image->name.c_str();
}

void load(Image &image) {
    const auto loader = std::move(image.load);
    image.load = nullptr;
    std::string error;
    bool loaded = false;
    const auto work = [&] { loaded = loader(image, error); };
    if (host().whileReading) host().whileReading(image.name, work);
    else work();
    if (loaded) return;
    image.width = image.height = 0;
    image.pixels = Pixels();
    host().imageErrors.push_back(error);
}

void imageSize(void *handle, int *width, int *height) {
    Image *image = asImage(handle);
    if (!image->listed) removedImage(*image, "imageSize");
    if (image->load) load(*image);
    *width = image->width;
    *height = image->height;
}

// A bounds check and an indexed read of three floats, so that this is what a lean host costs.
void imagePixelRGB(void *handle, int x, int y, float rgb[3]) {
    Image *image = asImage(handle);
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) {
        if (!image->listed) removedImage(*image, "imagePixelRGB");  // its size was made 0 x 0
        image->outOfRange++;
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    pixelOf(*image, x, y, rgb);
}

// The same, counting the calls for the tests. The count is a read and a write of one place in
// every call, which alone makes a call about a fifth slower here: a benchmark turns it off.
void imagePixelRGBCounted(void *handle, int x, int y, float rgb[3]) {
    asImage(handle)->pixelCalls++;
    imagePixelRGB(handle, x, y, rgb);
}

void imageChangeEvent(ImageChange callback, int code) {
    Host &h = host();
    h.changeEvents.push_back({callback, code});
    auto at = std::find(h.changeCallbacks.begin(), h.changeCallbacks.end(), callback);
    if (code == IMAGE_CHANGE_REGISTER && at == h.changeCallbacks.end()) h.changeCallbacks.push_back(callback);
    if (code == IMAGE_CHANGE_UNREGISTER && at != h.changeCallbacks.end()) h.changeCallbacks.erase(at);
}

}  // namespace

void pixelOf(const Image &image, int x, int y, float rgb[3]) {
    if (!image.pixels.data) return image.generate(x, y, rgb);
    samplesToFloats(image.pixels.type, image.pixels.data, static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x), rgb);
}

ImageListFuncs imageListFuncs = {
    imageFirst, imageNext, nullptr, imageName, nullptr, nullptr, nullptr, imageSize, nullptr, imagePixelRGBCounted,
    nullptr,    nullptr,   nullptr, nullptr,   nullptr, nullptr, nullptr, nullptr,   nullptr, imageChangeEvent,
};

Image &addImage(const std::string &name, int width, int height, std::vector<float> pixels) {
    auto image = std::make_unique<Image>();
    image->name = name;
    image->width = width;
    image->height = height;
    const size_t wanted = width > 0 && height > 0 ? static_cast<size_t>(width) * height * 3 : 0;
    pixels.resize(wanted, 0.0f);
    if (wanted) {
        auto owner = std::make_shared<std::vector<float>>(std::move(pixels));
        image->pixels.data = owner->data();
        image->pixels.owner = std::move(owner);
    } else {
        image->generate = [](int, int, float *rgb) { rgb[0] = rgb[1] = rgb[2] = 0.0f; };
    }
    Host &h = host();
    h.images.push_back(image.get());
    h.imageStore.push_back(std::move(image));
    return *h.images.back();
}

Image &addGeneratedImage(const std::string &name, int width, int height, std::function<void(int, int, float *)> generate) {
    Image &image = addImage(name, 0, 0);
    image.width = width;
    image.height = height;
    image.generate = std::move(generate);
    return image;
}

Image &addLoadedImage(const std::string &name, std::function<bool(Image &, std::string &)> load) {
    Image &image = addImage(name, 0, 0);
    image.load = std::move(load);
    return image;
}

void removeImage(Image &image, bool announce) {
    // The host says so first: a plug-in must let go of the handle now.
    const std::vector<ImageChange> callbacks = announce ? host().changeCallbacks : std::vector<ImageChange>();
    for (ImageChange callback : callbacks) callback(IMAGE_DESTROYING, &image);
    std::vector<Image *> &list = host().images;
    list.erase(std::remove(list.begin(), list.end(), &image), list.end());
    image.listed = false;
    image.width = image.height = 0;  // so that a pixel read fails its bounds check, where it is noticed
}

void fireImageChange() {
    const std::vector<ImageChange> callbacks = host().changeCallbacks;  // a callback may unregister
    for (ImageChange callback : callbacks) callback(IMAGE_CHANGED, nullptr);
}

void countPixelCalls(bool on) { imageListFuncs.imagePixelRGB = on ? imagePixelRGBCounted : imagePixelRGB; }

long long pixelCalls() {
    long long n = 0;
    for (const auto &image : host().imageStore) n += image->pixelCalls;
    return n;
}

void resetPixelCalls() {
    for (const auto &image : host().imageStore) image->pixelCalls = 0;
}

}  // namespace standin
