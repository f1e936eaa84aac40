// image_list.h: the host's image list as the module sees it, and the tracking of its changes.
//
// The module keeps no list of its own: every walk starts at imageFirst and follows imageNext,
// so every walk meets the images in the host's order. The host owns its images and may free one
// it removes, so the current image is let go of as soon as it is known to be gone.
#pragma once

// The number of images in the host's list.
int imageCount();

// The image at `position`, counted from 1 in list order; null below 1 or past the end.
void *imageAt(int position);

// Registers (IMAGE_CHANGE_REGISTER) or unregisters onImageListChange with the host.
void watchImageChanges(int code);

// The host's image-change notification: the bins are stale and the view is redrawn, and the
// next paint recomputes them (updateHistogramIfStale). An image about to be destroyed that is
// the current one is let go of at once.
void onImageListChange(int eventCode, void *image);

// Lets go of the current image as when "none" is chosen: it is no longer current and its changes
// are no longer watched; the bins of its last computation stay.
void forgetCurrentImage();

// A current image that is no longer in the host's list is let go of. Every computation asks
// this before it reads pixels.
void forgetRemovedImage();
