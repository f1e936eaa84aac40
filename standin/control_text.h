// control_text.h: what a control of the host shows, in words: the window draws it, and the
// tool's report prints it.
#pragma once

#include <string>

#include "standin/host.h"

namespace standin {

// What a control's label shows: the host's icon code (the byte 0x03 and "(i:N)") as "[x]" for
// the checked icon (an option on), "[ ]" for the unchecked one, "[i]" for any other.
std::string shownLabel(const std::string &label);

// What a control shows: an edit field's text, a choice's item, the chooser's item name (asked
// of the module), a drag button's value.
std::string shownText(const Control &control);

}  // namespace standin
