// fuzz_host_events: libFuzzer turns its bytes into a host image list and a sequence of host
// events on the module, through the stand-in host, and checks the viewer state's invariants
// after every event. The stand-in host itself stops the process on any call into a destroyed
// control or panel, and on any pixel read outside an image.
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "binding/binding.h"
#include "engine/viewer_state.h"
#include "standin/host.h"
#include "standin/script.h"
#include "testsupport/gl_recorder.h"

namespace {

// Reader over the fuzz input: past the end, byte() answers 0, so short inputs still parse. word()
// joins two bytes into a signed 16-bit value, which can be negative.
struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};

// Awkward channel values: NaN, both infinities, negative zero, a denormal, negatives, values
// around 1.0 and HDR_CEILING, and 2^24, where a float bin stops counting.
const float VALUES[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e-40f, FLT_MIN, -0.5f, -1e6f, 0.0f, 0.1f, 0.25f,
                        0.5f, 0.75f, 1.0f, 1.21f, 1.2109375f, 1.5f, 2.0f, 16777216.0f, FLT_MAX};
constexpr int VALUE_COUNT = sizeof VALUES / sizeof VALUES[0];

// Sizes: an odd first byte gives 0..7, otherwise word() % 301, so -300..300, zero and negatives
// included. Each channel picks VALUES at (x*a + y*b + c + 7k) mod the count. With a=1, b=c=0 at
// x=2: red -INFINITY, green 0.1, blue 1.5.
void addFuzzImage(Bytes &in, int serial) {
    const int w = in.byte() % 2 ? in.byte() % 8 : in.word() % 301;  // small ones more often
    const int h = in.byte() % 2 ? in.byte() % 8 : in.word() % 301;
    const int a = in.byte(), b = in.byte(), c = in.byte();
    standin::addGeneratedImage("fuzz" + std::to_string(serial), w, h, [a, b, c](int x, int y, float *rgb) {
        for (int k = 0; k < 3; k++) rgb[k] = VALUES[static_cast<unsigned>(x * a + y * b + c + k * 7) % VALUE_COUNT];
    });
}

// Aborting makes libFuzzer keep the input as a crash, with the broken rule on stderr.
[[noreturn]] void broken(const char *what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

// `computed` is true when the event read pixels. Only then must pendingRecompute be clear.
void checkInvariants(bool computed) {
    const ViewerState &s = viewer;
    // Negative sizes count as no samples. The product is formed in double so two large ints cannot
    // overflow.
    const double samples = static_cast<double>(s.imageWidth > 0 ? s.imageWidth : 0) * (s.imageHeight > 0 ? s.imageHeight : 0);
    const float *bins[3] = {s.binsR, s.binsG, s.binsB};
    const float maxima[3] = {s.maxR, s.maxG, s.maxB};
    for (int c = 0; c < 3; c++) {
        double sum = 0;
        float largest = 0;
        for (int i = 0; i < BIN_COUNT; i++) {
            const float v = bins[c][i];
            // The negated comparison also catches NaN, which fails every comparison.
            if (!(v >= 0.0f) || v != floorf(v)) broken("a bin is not a whole number of at least 0");
            sum += v;
            largest = fmaxf(largest, v);
        }
        // Counting every pixel once per channel, including over-range bins, is the most a channel
        // can hold. Sampled reads hold fewer.
        if (sum > samples) broken("a channel counts more samples than were read");
        if (maxima[c] != largest) broken("a maximum is not the largest bin");
    }
    if (s.maxAll != fmaxf(s.maxR, fmaxf(s.maxG, s.maxB))) broken("maxAll is not the largest maximum");
    if (s.channel < 0 || s.channel > 3) broken("channel out of range");
    if (s.rangeMode < 0 || s.rangeMode > 1) broken("rangeMode out of range");
    if (computed && s.pendingRecompute) broken("pendingRecompute survived a computation");
    for (const auto &image : standin::host().imageStore)
        if (image->outOfRange) broken("a pixel was read outside its image");
}

// Panels that are still open, oldest first.
std::vector<standin::Panel *> livePanels() {
    std::vector<standin::Panel *> out;
    for (const auto &p : standin::host().panels)
        if (p->alive) out.push_back(p.get());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in{data, size};
    standin::resetHost();
    viewer = ViewerState{};
    glRecording = false;

    // Zero to three images before any event.
    const int imageCount = in.byte() % 4;
    int serial = 0;
    for (int i = 0; i < imageCount; i++) addFuzzImage(in, serial++);

    InstanceFuncs inst = {};
    HandlerRecord handler = {&inst, nullptr, 0, nullptr, nullptr};
    handlerActivate(4, standin::globalLookup, &handler, nullptr);
    std::vector<void *> instances;

    // At most 120 events. The loop stops early when the input runs out. Each event is one of 18
    // kinds.
    for (int event = 0; event < 120 && in.more(); event++) {
        const uint8_t op = in.byte() % 18;
        std::vector<standin::Panel *> panels = livePanels();
        standin::Panel *panel = panels.empty() ? nullptr : panels[in.byte() % panels.size()];
        standin::PanelControls ui;
        std::string error;
        // Control events run only when the chosen live panel's controls were all found.
        const bool haveUi = panel && standin::findPanelControls(panel, ui, error);
        // The pixel-read count before the event tells checkInvariants whether it computed.
        const long long readsBefore = standin::pixelCalls();
        switch (op) {
        case 0:
            if (instances.size() < 4) instances.push_back(instanceCreate(nullptr, nullptr, nullptr));
            break;
        case 1:
            if (!instances.empty()) {
                const size_t k = in.byte() % instances.size();
                instanceDestroy(instances[k]);
                // Erasing keeps destroyed instances from being picked again.
                instances.erase(instances.begin() + static_cast<long>(k));
            }
            break;
        case 2:
            // Six panels in total, including destroyed ones, bound each run.
            if (!instances.empty() && standin::host().panels.size() < 6) {
                InterfaceRecord record;
                // The 0xA5 fill exposes any field the module leaves unwritten. Afterwards panel
                // and command must be null, and options must exist and answer 0.
                memset(&record, 0xA5, sizeof record);  // the host's record holds anything before
                record.instance = instances[in.byte() % instances.size()];
                interfaceActivate(4, standin::globalLookup, &record, nullptr);
                if (record.panel || record.command || !record.options || record.options(record.instance))
                    broken("the interface record was left unfilled");
            }
            break;
        case 3:
            // Items from -7 to 7, so negative and out-of-range choices reach the module.
            if (haveUi) standin::chooseItem(ui.chooser, static_cast<int8_t>(in.byte()) % 8);
            break;
        case 4:
            if (haveUi) {
                standin::Control *drag[3] = {ui.hZoom, ui.vZoom, ui.offset};
                standin::Control *button = drag[in.byte() % 3];
                // Moves the drag by -128..127 from its current value.
                standin::dragTo(button, button->value + static_cast<int8_t>(in.byte()));
            }
            break;
        case 5:
            if (haveUi) standin::press(ui.reset);
            break;
        case 6:
            if (haveUi) standin::press(ui.selection);
            break;
        case 7:
            // Items -1..5, including the -1 of no choice.
            if (haveUi) standin::pickMenuItem(ui.options, static_cast<int>(in.byte() % 7) - 1);
            break;
        case 8:
        case 9:
        case 10:
            if (panel) {
                // One time in eight x is INT32_MAX or INT32_MIN. Otherwise it falls in -799..599,
                // around and beyond the view. y is any 16-bit value.
                const int x = in.byte() % 8 == 0 ? (in.byte() % 2 ? INT32_MAX : INT32_MIN) : in.word() % 700 - 100;
                const int y = in.word();
                if (op == 8) standin::mouseMove(panel, x, y);
                else if (op == 9) standin::mousePress(panel, x, y);
                else standin::mouseRelease(panel, x, y);
            }
            break;
        case 11:
            standin::fireImageChange();
            break;
        case 12:
            if (standin::host().images.size() < 6) addFuzzImage(in, serial++);
            break;
        case 13:
            if (!standin::host().images.empty())
                standin::removeImage(*standin::host().images[in.byte() % standin::host().images.size()]);
            break;
        case 14:
            if (haveUi) standin::paint(ui.view);
            break;
        case 15:
            // Items 0..5, past the four channels.
            if (haveUi) standin::chooseItem(ui.channel, in.byte() % 6);
            break;
        case 16:
            // Items 0..2, past the two range modes.
            if (haveUi) standin::chooseItem(ui.range, in.byte() % 3);
            break;
        case 17:
            if (!instances.empty()) instanceDescribe(instances[in.byte() % instances.size()]);
            break;
        }
        checkInvariants(standin::pixelCalls() != readsBefore);
    }
    // Instances left alive are destroyed, so each run ends with none.
    for (void *instance : instances) instanceDestroy(instance);
    return 0;
}
