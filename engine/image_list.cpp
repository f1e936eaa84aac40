// image_list.cpp: see image_list.h.
#include "engine/image_list.h"

#include "engine/viewer_state.h"

namespace {

// Walks the host's list from its first image and answers the first image for which `stop`
// (given the image and its position, from 1) answers true; null at the end, with the number of
// images walked in *walked.
template <class Stop>
void *walkImages(Stop stop, int *walked = nullptr) {
    const ImageListFuncs *images = viewer.imageList;
    int position = 0;
    void *found = nullptr;
    if (images)
        for (void *image = images->imageFirst(); image && !found; image = images->imageNext(image))
            if (stop(image, ++position)) found = image;
    if (walked) *walked = position;
    return found;
}

}  // namespace

int imageCount() {
    int count = 0;
    walkImages([](void *, int) { return false; }, &count);
    return count;
}

void *imageAt(int position) {
    if (position <= 0) return nullptr;
    return walkImages([position](void *, int at) { return at == position; });
}

void watchImageChanges(int code) {
    if (viewer.imageList) viewer.imageList->imageChangeEvent(onImageListChange, code);
}

void forgetCurrentImage() {
    ViewerState &s = viewer;
    if (s.autoUpdate) watchImageChanges(IMAGE_CHANGE_UNREGISTER);
    s.currentImage = nullptr;
    s.pendingRecompute = false;
}

void forgetRemovedImage() {
    void *current = viewer.currentImage;
    if (current && !walkImages([current](void *image, int) { return image == current; })) forgetCurrentImage();
}

void onImageListChange(int eventCode, void *image) {
    ViewerState &s = viewer;
    if (eventCode == IMAGE_DESTROYING && image && image == s.currentImage) {
        forgetCurrentImage();  // the host frees it once this returns
    } else {
        s.pendingRecompute = true;
    }
    controlRender(s.histView);
}
