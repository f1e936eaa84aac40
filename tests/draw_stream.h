// draw_stream.h: the recorded GL calls grouped as the drawing issues them.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "testsupport/gl_recorder.h"

// One glBegin's drawing: its mode, the colour last set before it, and the vertices recorded after
// it.
struct GlBlock {
    int mode;                       // GL_LINE_STRIP or GL_QUADS
    std::array<double, 4> colour;   // the colour in force
    std::vector<std::array<double, 2>> vertices;
};

inline std::vector<GlBlock> glBlocks() {
    std::vector<GlBlock> blocks;
    // A block drawn before any glColor4f call keeps all -1 as its colour, so it can be told apart
    // from a real colour.
    std::array<double, 4> colour = {-1, -1, -1, -1};
    for (const GlCall &call : glCalls()) {
        if (call.name == "glColor4f") colour = {call.args[0], call.args[1], call.args[2], call.args[3]};
        if (call.name == "glBegin") blocks.push_back({static_cast<int>(call.args[0]), colour, {}});
        // Each vertex joins the block opened last; glEnd is not looked at, so a vertex recorded
        // after glEnd still counts for that block.
        if (call.name == "glVertex2f") blocks.back().vertices.push_back({call.args[0], call.args[1]});
    }
    return blocks;
}

// Every colour set, in call order, repeats included.
inline std::vector<std::array<double, 4>> glColours() {
    std::vector<std::array<double, 4>> colours;
    for (const GlCall &call : glCalls())
        if (call.name == "glColor4f") colours.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
    return colours;
}
