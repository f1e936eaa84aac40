// test_chart.h: the image the tool offers when it is given none.
#pragma once

#include <string>
#include <vector>

namespace standin {

// A high-dynamic-range test chart: a ramp in each channel, over-range values up to 2.0 and a
// dark region.
struct RgbImage {
    std::string name;
    int width = 0, height = 0;
    std::vector<float> pixels;  // width x height x RGB, top row first
};
RgbImage testChart();

}  // namespace standin
