// samples.h: how the stand-in host keeps an image's values: three samples a pixel of one type,
// turned into the floats the plug-in gets as it reads them (integers as v / (2^n - 1), halves
// widened), so that an 8-bit image takes a quarter of the memory of floats.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace standin {

enum class SampleType : uint8_t { u8, u16, f16, f32 };

size_t bytesOf(SampleType type);

// The float of a half's bits, exactly.
float halfToFloat(uint16_t bits);

// The float of every 8- and 16-bit sample and of every half, worked out once.
struct SampleFloats {
    float of8[256];
    float of16[65536];
    float ofHalf[65536];
    SampleFloats();
};
extern const SampleFloats sampleFloats;

// The three floats of pixel `index` of samples of `type`. Inline: the host's imagePixelRGB,
// called once a pixel and pass, is this and a bounds check.
inline void samplesToFloats(SampleType type, const void *samples, size_t index, float rgb[3]) {
    const size_t at = index * 3;
    switch (type) {
    case SampleType::f32: {
        const float *p = static_cast<const float *>(samples) + at;
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        return;
    }
    case SampleType::u8: {
        const uint8_t *p = static_cast<const uint8_t *>(samples) + at;
        rgb[0] = sampleFloats.of8[p[0]], rgb[1] = sampleFloats.of8[p[1]], rgb[2] = sampleFloats.of8[p[2]];
        return;
    }
    case SampleType::u16: {
        const uint16_t *p = static_cast<const uint16_t *>(samples) + at;
        rgb[0] = sampleFloats.of16[p[0]], rgb[1] = sampleFloats.of16[p[1]], rgb[2] = sampleFloats.of16[p[2]];
        return;
    }
    case SampleType::f16: {
        const uint16_t *p = static_cast<const uint16_t *>(samples) + at;
        rgb[0] = sampleFloats.ofHalf[p[0]], rgb[1] = sampleFloats.ofHalf[p[1]], rgb[2] = sampleFloats.ofHalf[p[2]];
        return;
    }
    }
}

}  // namespace standin
