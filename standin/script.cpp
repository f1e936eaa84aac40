// script.cpp: parsing and running the user's actions.
#include "standin/script.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>

namespace standin {

namespace {

// With needSign the word must begin with '+' or '-'; without it strtol still accepts either sign.
// The bound applies to every number parsed here, so coordinates and choose indices are also held
// to -1000..1000.
bool parseInt(const std::string &word, int &value, bool needSign) {
    if (word.empty() || (needSign && word[0] != '+' && word[0] != '-')) return false;
    char *end = nullptr;
    long v = strtol(word.c_str(), &end, 10);
    // A lone "+" or trailing text leaves end on an unparsed byte and is rejected; a value beyond
    // long range is clamped by strtol and then fails the bound.
    if (*end != '\0' || v < -MAX_DRAG_STEPS || v > MAX_DRAG_STEPS) return false;
    value = static_cast<int>(v);
    return true;
}

// Answers -1 when the word is absent; otherwise the position of its first match.
int indexOf(const std::vector<std::string> &words, const std::string &word) {
    for (size_t i = 0; i < words.size(); i++)
        if (words[i] == word) return static_cast<int>(i);
    return -1;
}

// A word's position in its list is the item index it selects, so "channel R" picks item 1;
// describeState names control values with the same lists.
const std::vector<std::string> CHANNELS = {"BW", "R", "G", "B"};
const std::vector<std::string> RANGES = {"HDR", "LDR"};
const std::vector<std::string> OPTIONS = {"Info", "Autoupdate", "ReCalcZoom", "QuickHisto"};

}  // namespace

bool parseAction(const std::string &text, int line, Action &action, std::string &error) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    // The action is cleared first, so no field from an earlier parse survives a shorter form.
    action = Action();
    action.text = text;
    action.line = line;
    auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(line) + ": '" + quoted(text) + "': " + why;
        return false;
    };
    if (w.empty()) return fail("empty action");
    action.verb = w[0];
    const std::string &v = w[0];
    // words(n) holds when exactly n arguments follow the verb.
    auto words = [&](size_t n) { return w.size() == n + 1; };
    if (v == "choose") {
        // Zero is accepted and means no image; an index past the image list is not caught here.
        if (!words(1) || !parseInt(w[1], action.number, false) || action.number < 0)
            return fail("expected 'choose N' with N = 0 for none, 1 for the first image");
    } else if (v == "channel" || v == "range" || v == "option") {
        const std::vector<std::string> &choices = v == "channel" ? CHANNELS : v == "range" ? RANGES : OPTIONS;
        if (!words(1) || indexOf(choices, w[1]) < 0) {
            std::string list;
            for (const std::string &c : choices) list += (list.empty() ? "" : "|") + c;
            return fail("expected '" + v + " " + list + "'");
        }
        action.word = w[1];
        // The stored number is the word's list position, which runAction uses as the item to pick.
        action.number = indexOf(choices, w[1]);
    } else if (v == "hzoom" || v == "vzoom" || v == "offset") {
        // The sign is required, so "hzoom 3" is rejected while "hzoom +3" and "hzoom +0" are
        // accepted.
        if (!words(1) || !parseInt(w[1], action.number, true))
            return fail("expected '" + v + " +N' or '" + v + " -N', N at most " + std::to_string(MAX_DRAG_STEPS));
    } else if (v == "reset" || v == "selection" || v == "change" || v == "paint") {
        if (!words(0)) return fail("'" + v + "' takes no arguments");
    } else if (v == "mouse") {
        if (!words(3) || (w[1] != "move" && w[1] != "press" && w[1] != "release") ||
            !parseInt(w[2], action.x, false) || !parseInt(w[3], action.y, false))
            return fail("expected 'mouse move|press|release X Y'");
        action.word = w[1];
    } else {
        // The unknown verb is quoted cut to 20 bytes, so a long word cannot flood the message.
        return fail("unknown action '" + quoted(v, 20) + "'");
    }
    return true;
}

// Every line is counted, blank and comment lines included, so an error's line number matches the
// script. A trailing '\r' is dropped for CRLF scripts, leading blanks are stripped before parsing,
// and on an error the actions already parsed stay in the vector.
bool parseScript(const std::string &script, std::vector<Action> &actions, std::string &error) {
    std::istringstream in(script);
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        line++;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') continue;
        Action action;
        if (!parseAction(text.substr(first), line, action, error)) return false;
        actions.push_back(action);
    }
    return true;
}

bool findPanelControls(Panel *panel, PanelControls &c, std::string &error) {
    // The struct is cleared and the panel pointer stored even when it is null.
    c = PanelControls();
    c.panel = panel;
    if (!panel) {
        error = "the module opened no panel";
        return false;
    }
    c.chooser = findControl(panel, "CustomPopupControl", "");
    c.view = findControl(panel, "OpenGLControl", "");
    c.options = findControl(panel, "ButtonControl", ICON_OPTIONS " Options");
    // The two choice controls and the three drag buttons share a type and an empty label, so only
    // the trailing argument tells them apart; these calls fix which one serves as channel, range,
    // hZoom, vZoom and offset.
    c.channel = findControl(panel, "ChoiceControl", "", 0);
    c.range = findControl(panel, "ChoiceControl", "", 1);
    c.hZoom = findControl(panel, "DragButtonControl", "", 0);
    c.vZoom = findControl(panel, "DragButtonControl", "", 1);
    c.offset = findControl(panel, "DragButtonControl", "", 2);
    c.reset = findControl(panel, "ButtonControl", "Reset");
    c.selection = findControl(panel, "ButtonControl", "Selection");
    c.high = findControl(panel, "EditControl", "High: ");
    c.low = findControl(panel, "EditControl", "Low : ");
    c.pos = findControl(panel, "EditControl", "Pos: ");
    c.val = findControl(panel, "EditControl", "Val: ");
    // A single missing control fails the whole lookup, so runAction and describeState can use
    // every pointer without checking it.
    for (Control *control : {c.chooser, c.view, c.options, c.channel, c.range, c.hZoom, c.vZoom, c.offset, c.reset,
                             c.selection, c.high, c.low, c.pos, c.val})
        if (!control) {
            error = "the module's panel lacks one of its controls";
            return false;
        }
    return true;
}

void runAction(const Action &a, const PanelControls &c) {
    const std::string &v = a.verb;
    if (v == "choose") chooseItem(c.chooser, a.number);
    else if (v == "channel") chooseItem(c.channel, a.number);
    else if (v == "range") chooseItem(c.range, a.number);
    else if (v == "option") pickMenuItem(c.options, a.number);
    else if (v == "hzoom" || v == "vzoom" || v == "offset") {
        // Drags go one step at a time from the button's current value: offset -3 from value 2
        // calls dragTo with 1, 0 and -1, and a count of zero makes no call.
        Control *button = v == "hzoom" ? c.hZoom : v == "vzoom" ? c.vZoom : c.offset;
        const int step = a.number < 0 ? -1 : 1;
        for (int i = 0; i != a.number; i += step) dragTo(button, button->value + step);
    } else if (v == "reset") press(c.reset);
    else if (v == "selection") press(c.selection);
    else if (v == "change") fireImageChange();
    else if (v == "paint") paint(c.view);
    else if (v == "mouse") {
        // Any word other than move or press is sent as a release; the parser admits only release
        // as the third word.
        if (a.word == "move") mouseMove(c.panel, a.x, a.y);
        else if (a.word == "press") mousePress(c.panel, a.x, a.y);
        else mouseRelease(c.panel, a.x, a.y);
    }
}

// Bytes of 0x80 and above pass unchanged, so UTF-8 text survives; each escape takes four
// characters plus a NUL, which fits the 8-byte buffer.
std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '\n') {
            out += "\\n";
        } else if (ch < 0x20 || ch == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", ch);
            out += escaped;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

std::string quoted(const std::string &text, size_t limit) {
    if (text.size() <= limit) return printable(text);
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;  // not inside a character
    return printable(text.substr(0, cut)) + "...";
}

long long stepsOf(const std::vector<Action> &actions) {
    long long steps = 0;
    for (const Action &a : actions) {
        const bool drag = a.verb == "hzoom" || a.verb == "vzoom" || a.verb == "offset";
        // A drag counts its magnitude, widened before negation, so "offset -7" is 7 steps and
        // "hzoom +0" is none; every other action counts one.
        steps += drag ? (a.number < 0 ? -static_cast<long long>(a.number) : a.number) : 1;
    }
    return steps;
}

std::string describeState(const PanelControls &c) {
    const Host &h = host();
    std::string s;
    for (Control *field : {c.high, c.low, c.pos, c.val}) s += field->label + field->text + " | ";
    // The modulo wraps any control value into the list, so an unexpected value still prints a
    // name.
    s += "channel " + CHANNELS[static_cast<size_t>(c.channel->value) % 4];
    s += " | range " + RANGES[static_cast<size_t>(c.range->value) % 2];
    s += " | pixel reads " + std::to_string(pixelCalls());
    s += " | redraws " + std::to_string(c.view->draws);
    s += " | change callbacks " + std::to_string(h.changeCallbacks.size());
    s += " | messages " + std::to_string(h.infoMessages.size());
    return s;
}

}  // namespace standin
