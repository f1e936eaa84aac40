// samples.cpp: see samples.h.
#include "standin/samples.h"

#include <string.h>

namespace standin {

SampleFloats::SampleFloats() {
    for (int v = 0; v < 256; v++) of8[v] = static_cast<float>(v) / 255.0f;
    for (int v = 0; v < 65536; v++) {
        of16[v] = static_cast<float>(v) / 65535.0f;
        ofHalf[v] = halfToFloat(static_cast<uint16_t>(v));
    }
}

const SampleFloats sampleFloats;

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

}  // namespace standin
