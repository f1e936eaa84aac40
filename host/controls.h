// controls.h: the module's calls on the host's controls, through each control's own operation
// slots. Every value record handed to the host is a whole ControlValue, zeroed first; every call
// on a null control does nothing (the handles of a destroyed panel are forgotten as nulls).
#pragma once

#include "host/host_api.h"

// A value record of the host's full size, every byte zero but the type code.
ControlValue zeroedValue(int type);

// The control's integer value under `tag` (sizes, positions, a choice); 0 for a null control.
// A drag button answers an int vector, whose first element lies where an int value does.
int controlGetInt(void *control, int tag);

void controlSetInt(void *control, int tag, int value);
void controlSetPointer(void *control, int tag, void *pointer);  // callbacks and user data
void controlSetText(void *control, const char *text, int bufLen);

// Asks the host to draw the control now.
void controlRender(void *control);

// A read-out's last text: a field refreshed with the same number (bit for bit, so -0 and 0
// differ) is shown again without formatting it again. The host still gets every call.
struct ReadoutText {
    double number;
    bool formatted;
    char text[328];  // the "%f" text of any double: -DBL_MAX has 309 digits, the point, six decimals
};

// The characters a read-out field shows, and the buffer length its string values carry.
enum { READOUT_LENGTH = 10 };

// Formats `number` with "%f" and shows it in an edit field (a string value of buffer length
// READOUT_LENGTH); with `last`, the text is formatted only when the number changed.
void showReadout(void *field, double number, ReadoutText *last = nullptr);
