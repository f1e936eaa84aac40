// controls.cpp: see controls.h.
#include "host/controls.h"

#include <stdio.h>
#include <string.h>

static_assert(offsetof(ControlValue, intv.value) == offsetof(ControlValue, ivec.val),
              "an int value and a vector's first element share their place");

namespace {

// A control handle points at its function table.
const ControlFuncs *funcsOf(void *control) { return static_cast<const ControlFuncs *>(control); }

// A null control is passed over, as with every call here.
void setValue(void *control, int tag, ControlValue *value) {
    if (control) funcsOf(control)->controlSet(control, tag, value);
}

}  // namespace

// The whole record, padding and unused union bytes included, is zeroed first, so the host reads
// zeros past the written field.
ControlValue zeroedValue(int type) {
    ControlValue value;
    memset(&value, 0, sizeof value);
    value.type = type;
    return value;
}

// A null control, or a host that writes nothing, yields 0.
int controlGetInt(void *control, int tag) {
    ControlValue value = zeroedValue(VALUE_INT);
    if (control) funcsOf(control)->controlGet(control, tag, &value);
    return value.intv.value;
}

void controlSetInt(void *control, int tag, int intValue) {
    ControlValue value = zeroedValue(VALUE_INT);
    value.intv.value = intValue;
    setValue(control, tag, &value);
}

void controlSetPointer(void *control, int tag, void *pointer) {
    ControlValue value = zeroedValue(VALUE_INT);
    value.ptr.ptr = pointer;
    setValue(control, tag, &value);
}

void controlSetText(void *control, const char *text, int bufLen) {
    ControlValue value = zeroedValue(VALUE_STRING);
    value.str.buf = const_cast<char *>(text);  // the host reads it; the record's type has no const
    value.str.bufLen = bufLen;
    setValue(control, CTL_VALUE, &value);
}

void controlRender(void *control) {
    if (control) funcsOf(control)->controlDraw(control, DRAW_MODE_RENDER);
}

void showReadout(void *field, double number, ReadoutText *last) {
    ReadoutText fresh;
    if (!last) {
        fresh.formatted = false;
        last = &fresh;
    }
    if (!last->formatted || memcmp(&last->number, &number, sizeof number) != 0) {
        snprintf(last->text, sizeof last->text, "%f", number);
        last->number = number;
        last->formatted = true;
    }
    char text[sizeof last->text];  // the host gets a copy, so that nothing it does reaches the cache
    memcpy(text, last->text, strlen(last->text) + 1);
    controlSetText(field, text, READOUT_LENGTH);
}
