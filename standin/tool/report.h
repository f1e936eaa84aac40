// report.h: what the tool prints after a run: the read-outs, the choices, the options and, for
// --json, the chosen image's histogram as numbers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "standin/image_histogram.h"
#include "standin/script.h"

namespace standin {

struct Report {
    std::string image;  // the chooser's item, "none" included
    int imageIndex = 0;
    std::vector<std::string> images;  // the image list
    std::string channel, range;
    std::vector<std::pair<std::string, std::string>> readouts;  // label, text
    std::vector<std::pair<std::string, bool>> options;         // as the menu shows them
    bool counted = false;  // a histogram of the chosen image follows
    ImageHistogram histogram;
    std::string viewPng, panelPng, notRendered;
    long long pixelReads = 0;
};

// What the panel shows now; with `counted`, also the chosen image's histogram, counted from its
// pixels as a choice computes it, for the range and the QuickHisto option the panel shows.
Report makeReport(const PanelControls &ui, bool counted);

void printReport(const Report &report, bool json);

}  // namespace standin
