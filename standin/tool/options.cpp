// options.cpp: the options and the help text.
#include "standin/tool/options.h"

#include <errno.h>
#include <stdlib.h>

#include "standin/images/image_reader.h"
#include "standin/script.h"

namespace standin {

// The help text; the ranges it gives for --scale (1 to 8) and --read-timeout (1 to 3600) are the
// ones parseOptions enforces below.
const char USAGE[] =
    "usage: tallomira-host [options] [IMAGE ...]\n"
    "       tallomira-host --window [options] [IMAGE ...]\n"
    "\n"
    "Loads the Tallomira plug-in module as the layout host does, offers the IMAGE files as the\n"
    "host's image list, runs the user's actions and writes what the panel shows: view.png (the\n"
    "histogram view as the module draws it) and panel.png (the whole panel), then prints the\n"
    "read-outs and the panel's state.\n"
    "\n"
    "With --window the panel opens in a window, after the actions, for a person to use with the\n"
    "mouse: the image chooser, the channel and range choices, the options menu, the drag buttons\n"
    "(press and drag), Selection and Reset, and the view (point to probe, drag to mark a range).\n"
    "Esc or Ctrl+Q closes it. Files dropped on it join the image list; a listed file that changes\n"
    "on disk is read again and the host reports an image change (Autoupdate then redraws). On\n"
    "closing it prints the report, and writes the pictures when --out is given.\n"
    "\n"
    "Images: OpenEXR (through the OpenEXR library), and TIFF, PNG, JPEG, BMP, TGA, Radiance HDR,\n"
    "PNM, GIF, PSD, WebP and the other formats of OpenImageIO but DPX and SGI. Values enter as\n"
    "linear numbers with no colour conversion: float and half samples as stored, an integer\n"
    "sample v of an n-bit file as v / (2^n - 1), so 1.0 is full intensity; alpha is ignored,\n"
    "grey gives R = G = B.\n"
    "A file is an item of the image list, named by its file name. In an OpenEXR file every part,\n"
    "and every layer of a part (the channel prefix before the last dot), is an item: the first\n"
    "is named 'file.exr', the others 'file.exr [part or layer]'. Luminance/chroma images are\n"
    "converted to RGB; tiled and mip-mapped files show their full resolution; deep parts are not\n"
    "read. Of other multi-image files the first image is read. An image is decoded when the\n"
    "plug-in first asks for it. Without IMAGE a built-in high-dynamic-range test chart is offered.\n"
    "\n"
    "Options:\n"
    "  --module PATH     the plug-in module (default: tallomira.so beside this program)\n"
    "  --do ACTION       one action; repeat for more (default, with no --do or --script: choose 1)\n"
    "  --script FILE     actions from a file (- for the standard input), one a line ('#' starts a\n"
    "                    comment line); at most 1 MiB\n"
    "  --out DIR         where view.png and panel.png are written, created when missing\n"
    "                    (default: the current folder)\n"
    "  --max-pixels N    refuse images of more than N pixels (default 357913941: what fits in\n"
    "                    4 GiB of float RGB); the size is checked before any pixel memory is taken\n"
    "  --read-timeout S  give up on a file whose reader takes more than S seconds over its header or\n"
    "                    an image (default 120; a pipe with no writer waits this long)\n"
    "  --window          open the panel in a window (see above)\n"
    "  --scale N         draw the window N times larger, 1 to 8 (times the monitor's own scale)\n"
    "  --frame-stats     on closing the window, say how many frames were drawn and how long they took\n"
    "  --replay FILE     after the actions, give the panel (drawn offscreen) the frames of input in\n"
    "                    FILE, as the window does: one a line, 'X Y DOWN' (the pointer in window\n"
    "                    pixels, the left button 1 or 0); the window's own input, without a window\n"
    "  --json            print the state as JSON, with numbers: the read-outs, the chosen item,\n"
    "                    the options and the chosen image's three 310-bin histograms, maxima,\n"
    "                    peak and automatic vertical scale as a choice computes them (unzoomed),\n"
    "                    counted by the host from the same pixels\n"
    "  --help            this text\n"
    "\n"
    "Actions:\n"
    "  choose N                     the chooser's item N: 0 none, 1 the first image ...\n"
    "  channel BW|R|G|B             range HDR|LDR\n"
    "  option Info|Autoupdate|ReCalcZoom|QuickHisto\n"
    "  hzoom +N|-N   vzoom +N|-N   offset +N|-N      N steps of a drag button, at most 1000\n"
    "  reset   selection\n"
    "  mouse move|press|release X Y                 panel pixels\n"
    "  change                       the host reports an image change\n"
    "  paint                        the host repaints the view\n"
    "All the actions of a run together may ask for at most 100000 steps (a drag step, or any\n"
    "other action).\n"
    "\n"
    "Exit status: 0 done; 1 an image, the module or an output failed (one line says which and\n"
    "why, and no output is left behind); 2 the command line is wrong (an unknown option, a bad\n"
    "value, a malformed action).\n";

// Walks argv once from argv[1]. Flags set a field, valued options consume the next argument, and
// anything not starting with '-' (or a lone "-") is an image. A later --module, --out, --script,
// --scale, --replay, --read-timeout or --max-pixels replaces an earlier one, while --do and images
// accumulate in order. Nothing stops at "--": it is reported as an unknown option. On the first
// mistake it returns false with `error` set and `o` partly filled.
bool parseOptions(int argc, char **argv, Options &o, std::string &error) {
    for (int i = 1; i < argc; i++) {
        // Copied so that the tests below are string comparisons, and so that the name stays usable
        // in messages after value() has advanced i.
        const std::string a = argv[i];
        // Takes the next argument as this option's value and moves i past it, so the loop's i++
        // lands on the argument after the value. At the end of argv it sets error and yields
        // false.
        auto value = [&](std::string &into) {
            // The comma expression stores the message and makes the lambda return false, e.g.
            // "--out needs a value" for a trailing --out.
            if (i + 1 >= argc) return error = a + " needs a value", false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--frame-stats") {
            o.frameStats = true;
        } else if (a == "--scale") {
            if (!value(v)) return false;
            char *end = nullptr;
            // strtod also accepts forms such as "2e0", "inf" or "nan"; the checks below decide
            // what is kept.
            const double scale = strtod(v.c_str(), &end);
            // The range test is negated so that a NaN, which fails every comparison, is refused
            // along with values like 0.5 or 9. Trailing text such as "2x" leaves end on 'x' and is
            // refused too. "2.5" passes and becomes 2.5f.
            if (v.empty() || *end != '\0' || !(scale >= 1.0 && scale <= 8.0))
                return error = "--scale needs a number from 1 to 8, not '" + quoted(v, 40) + "'", false;
            o.scale = static_cast<float>(scale);
        } else if (a == "--replay") {
            if (!value(o.replay)) return false;
        } else if (a == "--read-timeout") {
            if (!value(v)) return false;
            char *end = nullptr;
            // An overflowing strtol answer is LONG_MAX or LONG_MIN, both outside 1..3600, so no
            // errno check is needed.
            const long seconds = strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || seconds < 1 || seconds > 3600)
                return error = "--read-timeout needs a whole number of seconds from 1 to 3600, not '" + quoted(v, 40) + "'", false;
            o.readSeconds = static_cast<int>(seconds);
        } else if (a == "--module" || a == "--out" || a == "--script" || a == "--do" || a == "--max-pixels") {
            if (!value(v)) return false;
            // Refused so that an empty string never stands in for a default; an empty module, for
            // instance, means the one beside the program.
            if (v.empty()) return error = a + " needs a value, not an empty one", false;
            if (a == "--module") o.module = v;
            else if (a == "--out") o.outDir = v, o.outGiven = true;
            else if (a == "--script") o.scriptFile = v;
            else if (a == "--do") o.actions.push_back(v);
            else {
                char *end = nullptr;
                // Cleared first because strtoull sets errno only on overflow; a stale ERANGE left
                // by an earlier call would refuse a good value.
                errno = 0;
                const unsigned long long n = strtoull(v.c_str(), &end, 10);
                // strtoull would accept "-1" and wrap it to a huge count, hence the '-' test. 0 is
                // refused because 0 in Options means "use the default limit".
                if (v.empty() || v[0] == '-' || *end != '\0' || errno == ERANGE || n == 0)
                    return error = "--max-pixels needs a whole number of pixels above 0, not '" + quoted(v, 40) + "'", false;
                o.maxPixels = n;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return error = "unknown option " + quoted(a, 40) + " (see --help)", false;
        } else {
            o.images.push_back(a);
        }
    }
    // Without --max-pixels the field is still 0 here and takes the limit carried by a default
    // ReadLimits, so callers never see 0.
    if (o.maxPixels == 0) o.maxPixels = ReadLimits().maxPixels;
    return true;
}

}  // namespace standin
