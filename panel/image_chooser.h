// image_chooser.h: the image chooser: "none" and the host's images, in list order.
#pragma once

// The chooser's count and name callbacks: the host's images and "none" before them.
int imagePopupCount(void *userData);
const char *imagePopupName(void *userData, int index);

// The host image behind a chooser item: item n is the n-th image; null for "none" (0) and past
// the end of the list.
void *imageByIndex(int index);

// The chooser's event: makes the chosen image current, resets the view, computes its
// histogram, remembers the zooms for Reset and, with Autoupdate on, watches for changes.
void onImageChosen(void *control, void *userData);
