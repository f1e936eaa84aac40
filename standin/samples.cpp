// samples.cpp: see samples.h.
#include "standin/samples.h"

#include <string.h>

namespace standin {

namespace {

// The float of every 8- and 16-bit sample and of every half, worked out once.
struct SampleFloats {
    float of8[256];
    float of16[65536];
    float ofHalf[65536];
    SampleFloats() {
        for (int v = 0; v < 256; v++) of8[v] = static_cast<float>(v) / 255.0f;
        for (int v = 0; v < 65536; v++) {
            of16[v] = static_cast<float>(v) / 65535.0f;
            ofHalf[v] = halfToFloat(static_cast<uint16_t>(v));
        }
    }
};
const SampleFloats sampleFloats;

}  // namespace

size_t bytesOf(SampleType type) {
    switch (type) {
    case SampleType::u8: return 1;
    case SampleType::u16:
    case SampleType::f16: return 2;
    case SampleType::f32: break;
    }
    return 4;
}

float halfToFloat(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff, bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000 | mantissa << 13;  // infinity, or NaN with its payload
    } else if (exponent != 0) {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // A subnormal half is a normal float: shift the mantissa up to its leading one.
        exponent = 113;
        while (!(mantissa & 0x400)) mantissa <<= 1, exponent--;
        bits = sign | exponent << 23 | (mantissa & 0x3ff) << 13;
    }
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void samplesToFloats(SampleType type, const void *samples, size_t index, float rgb[3]) {
    const size_t at = index * 3;
    switch (type) {
    case SampleType::f32: {
        const float *p = static_cast<const float *>(samples) + at;
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        break;
    }
    case SampleType::u8: {
        const uint8_t *p = static_cast<const uint8_t *>(samples) + at;
        rgb[0] = sampleFloats.of8[p[0]], rgb[1] = sampleFloats.of8[p[1]], rgb[2] = sampleFloats.of8[p[2]];
        break;
    }
    case SampleType::u16: {
        const uint16_t *p = static_cast<const uint16_t *>(samples) + at;
        rgb[0] = sampleFloats.of16[p[0]], rgb[1] = sampleFloats.of16[p[1]], rgb[2] = sampleFloats.of16[p[2]];
        break;
    }
    case SampleType::f16: {
        const uint16_t *p = static_cast<const uint16_t *>(samples) + at;
        rgb[0] = sampleFloats.ofHalf[p[0]], rgb[1] = sampleFloats.ofHalf[p[1]], rgb[2] = sampleFloats.ofHalf[p[2]];
        break;
    }
    }
}

}  // namespace standin
