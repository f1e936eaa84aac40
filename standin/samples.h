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

// The three floats of pixel `index` of samples of `type`.
void samplesToFloats(SampleType type, const void *samples, size_t index, float rgb[3]);

}  // namespace standin
