// bmp_reference.cpp: see bmp_reference.h.
#include "testsupport/bmp_reference.h"

#include <stdint.h>

namespace testsupport {

namespace {

// Reads `bytes` bytes as a little-endian number starting at `at`, folding from the last byte down
// so the first byte ends lowest: bytes 0x34 0x12 give 0x1234. Callers check that `at + bytes` lies
// inside `b` first.
uint32_t le(const std::string &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// A masked channel of a pixel, widened to 8 bits by repeating its bits.
int channelOf(uint32_t pixel, uint32_t mask) {
    // An empty mask yields channel value 0.
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) shift++;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) bits++;
    uint32_t v = (pixel & mask) >> shift;
    // A channel of 8 or more bits keeps only its top 8.
    if (bits >= 8) return static_cast<int>(v >> (bits - 8));
    uint32_t out = 0;
    // Narrower channels are repeated until at least 8 bits are filled, and the excess low bits are
    // dropped. For mask 0x7c00 and v = 0x10, out becomes 1000010000 in binary, shifted right by
    // (8+4)/5*5-8 = 2, which gives 132; v = 0x1f gives 255.
    for (int filled = 0; filled < 8; filled += bits) out = out << bits | v;
    return static_cast<int>(out >> ((8 + bits - 1) / bits * bits - 8));
}

}  // namespace

// Decodes a BMP held in `b` into RGB floats in 0..1, three per pixel, top row first. `width` and
// `height` are set only once the header passes its checks. Any unsupported or truncated input
// returns an empty vector.
std::vector<float> bmpPixels(const std::string &b, int &width, int &height) {
    std::vector<float> none;
    if (b.size() < 26 || b.compare(0, 2, "BM") != 0) return none;
    const uint32_t dataAt = le(b, 10, 4), headerBytes = le(b, 14, 4);
    int32_t w, h;
    uint32_t bits, compression = 0, colours = 0;
    // The 12-byte core header has 16-bit sizes and carries no compression or colour count.
    if (headerBytes == 12) {
        w = static_cast<int32_t>(le(b, 18, 2)), h = static_cast<int32_t>(le(b, 20, 2)), bits = le(b, 24, 2);
    } else if (headerBytes >= 40 && b.size() >= 54) {
        w = static_cast<int32_t>(le(b, 18, 4)), h = static_cast<int32_t>(le(b, 22, 4));
        bits = le(b, 28, 2), compression = le(b, 30, 4), colours = le(b, 46, 4);
    } else {
        return none;
    }
    // A negative height marks rows stored top row first.
    const bool topDown = h < 0;
    if (h < 0) h = -h;
    // Each side is limited to 1..65536.
    if (w <= 0 || h <= 0 || w > 1 << 16 || h > 1 << 16) return none;
    width = w, height = h;

    // Masks: in the header from version 3 on, else after a 40-byte header; BI_RGB's defaults.
    uint32_t masks[3] = {0x00ff0000, 0x0000ff00, 0x000000ff};
    // For 16 bits, BI_RGB means 5-5-5.
    if (bits == 16) masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
    // Bitfield masks are read from offset 54, just past a 40-byte info header.
    if (compression == 3 || compression == 6) {
        if (b.size() < 14 + 40 + 12) return none;
        for (int c = 0; c < 3; c++) masks[c] = le(b, 14 + 40 + 4 * static_cast<size_t>(c), 4);
    } else if (compression != 0 && compression != 1 && compression != 2) {
        return none;
    }

    // The colour table: after the header and any masks a 40-byte header is followed by.
    std::vector<int> palette;
    if (bits <= 8) {
        const size_t entry = headerBytes == 12 ? 3 : 4;
        // A colour count of 0 means a full table of 2^bits entries.
        const size_t count = colours ? colours : size_t{1} << bits;
        // The 12 mask bytes sit before the table only when the header is exactly 40 bytes.
        const size_t at = 14 + headerBytes + (headerBytes == 40 && (compression == 3 || compression == 6) ? 12 : 0);
        if (count > 256 || at + count * entry > b.size()) return none;
        for (size_t i = 0; i < count; i++)
            for (int c = 2; c >= 0; c--) palette.push_back(static_cast<unsigned char>(b[at + i * entry + static_cast<size_t>(c)]));
    }
    std::vector<float> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    auto put = [&](int x, int y, int r, int g, int bl) {
        // For bottom-up files, stored row y goes to output row h-1-y.
        const size_t at = (static_cast<size_t>(topDown ? y : h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        rgb[at] = static_cast<float>(r) / 255.0f, rgb[at + 1] = static_cast<float>(g) / 255.0f, rgb[at + 2] = static_cast<float>(bl) / 255.0f;
    };
    auto index = [&](int x, int y, int i) {
        // An index outside the palette makes the caller fail the whole decode.
        if (i < 0 || static_cast<size_t>(i) * 3 >= palette.size()) return false;
        put(x, y, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
        return true;
    };

    // Runs are only defined bottom-up, so top-down RLE is rejected.
    if (compression == 1 || compression == 2) {  // RLE8, RLE4: bottom-up rows of runs
        if (topDown) return none;
        const bool four = compression == 2;
        // Pixels the runs skip (by a delta, or by ending a line or the image early) take colour 0.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (!index(x, y, 0)) return none;
        size_t at = dataAt;
        for (int x = 0, y = 0;;) {
            if (at + 2 > b.size()) return none;
            // A pair with n > 0 repeats v n times; in RLE4, v's high nibble and low nibble
            // alternate.
            const int n = static_cast<unsigned char>(b[at]), v = static_cast<unsigned char>(b[at + 1]);
            at += 2;
            if (n > 0) {
                for (int i = 0; i < n; i++, x++)
                    if (x < w && y < h && !index(x, y, four ? (i & 1 ? v & 15 : v >> 4) : v)) return none;
            } else if (v == 0) {
                // Escape 0 ends the line, escape 1 ends the image, and escape 2 moves by the next
                // two bytes.
                x = 0, y++;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                if (at + 2 > b.size()) return none;
                x += static_cast<unsigned char>(b[at]), y += static_cast<unsigned char>(b[at + 1]);
                at += 2;
            } else {
                // An absolute run is padded to an even byte count. RLE8 with v = 3 uses 4 bytes;
                // RLE4 with v = 5 needs 3 bytes of nibbles, padded to 4.
                const size_t bytes = four ? ((v + 1) / 2 + 1) / 2 * 2 : (v + 1) / 2 * 2;
                if (at + bytes > b.size()) return none;
                for (int i = 0; i < v; i++, x++) {
                    const int byte = static_cast<unsigned char>(b[at + static_cast<size_t>(four ? i / 2 : i)]);
                    if (x < w && y < h && !index(x, y, four ? (i & 1 ? byte & 15 : byte >> 4) : byte)) return none;
                }
                at += bytes;
            }
        }
        return rgb;
    }

    // Rows are padded to multiples of 4 bytes: 3 pixels at 24 bits give 9 bytes, stored in 12.
    const size_t rowBytes = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    if (dataAt + rowBytes * static_cast<size_t>(h) > b.size()) return none;
    for (int y = 0; y < h; y++) {
        const size_t row = dataAt + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < w; x++) {
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                const int byte = static_cast<unsigned char>(b[row + bit / 8]);
                // Sub-byte pixels take the highest bits first: at 4 bits, x = 1 is the low nibble.
                if (!index(x, y, (byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1))) return none;
            } else if (bits == 24) {
                const size_t at = row + static_cast<size_t>(x) * 3;
                // 24-bit pixels are stored in blue, green, red order.
                put(x, y, static_cast<unsigned char>(b[at + 2]), static_cast<unsigned char>(b[at + 1]), static_cast<unsigned char>(b[at]));
            } else if (bits == 16 || bits == 32) {
                // 16- and 32-bit pixels are read little-endian, then split by the masks.
                const uint32_t pixel = le(b, row + static_cast<size_t>(x) * (bits / 8), static_cast<int>(bits / 8));
                put(x, y, channelOf(pixel, masks[0]), channelOf(pixel, masks[1]), channelOf(pixel, masks[2]));
            } else {
                return none;
            }
        }
    }
    return rgb;
}

}  // namespace testsupport
