// simd_lanes.h: the two widths the histogram's vector steps are compiled for, as small types
// of static functions over one register: Sse2Lanes (four floats, two doubles) and Avx2Lanes
// (eight floats, four doubles). Each operation is the one instruction of its name;
// histogram_kernels.h is written once over them.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

// What lies between these two is compiled for processors with AVX2 (GCC's and clang's words
// for it differ); only code that has checked for AVX2 may call it.
#if defined(__clang__)
#define BEGIN_AVX2_CODE _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define END_AVX2_CODE _Pragma("clang attribute pop")
#else
#define BEGIN_AVX2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define END_AVX2_CODE _Pragma("GCC pop_options")
#endif

// The operations of one instruction each, named the same at both widths: _mm_add_ps and
// _mm256_add_ps. max and min answer their second operand where the two are equal or either is
// NaN (rule 1 of histogram_kernels.h).
#define LANE_OPERATIONS(p)                                            \
    static F load(const float *q) { return p##_loadu_ps(q); }        \
    static F splat(float x) { return p##_set1_ps(x); }               \
    static F add(F a, F b) { return p##_add_ps(a, b); }              \
    static F mul(F a, F b) { return p##_mul_ps(a, b); }              \
    static F max(F a, F b) { return p##_max_ps(a, b); }              \
    static F min(F a, F b) { return p##_min_ps(a, b); }              \
    static D splatD(double x) { return p##_set1_pd(x); }             \
    static D mulD(D a, D b) { return p##_mul_pd(a, b); }             \
    static D maxD(D a, D b) { return p##_max_pd(a, b); }             \
    static D minD(D a, D b) { return p##_min_pd(a, b); }

struct Sse2Lanes {
    using F = __m128;
    using D = __m128d;
    static constexpr int FLOATS = 4, DOUBLES = 2;
    LANE_OPERATIONS(_mm)

    // Lane reductions; the running values reduced here never hold a NaN, so the order of the
    // lanes is of no matter.
    static float largest(F v) {
        v = _mm_max_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1)));
    }
    static double largestD(D v) { return _mm_cvtsd_f64(_mm_max_sd(v, _mm_unpackhi_pd(v, v))); }
    static double smallestD(D v) { return _mm_cvtsd_f64(_mm_min_sd(v, _mm_unpackhi_pd(v, v))); }

    // (red + green) + blue of two pixels (six values), in double precision.
    static D sums(const float *q) {
        const D a = twoValues(q), b = twoValues(q + 2), c = twoValues(q + 4);  // r0 g0, b0 r1, g1 b1
        const D red = _mm_shuffle_pd(a, b, 2), green = _mm_shuffle_pd(a, c, 1), blue = _mm_shuffle_pd(b, c, 2);
        return _mm_add_pd(_mm_add_pd(red, green), blue);
    }
    static D twoValues(const float *p) {
        return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p))));
    }

    // The float lanes widened to doubles, in two halves.
    static D lowHalf(F v) { return _mm_cvtps_pd(v); }
    static D highHalf(F v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }

    // The lanes truncated toward zero to ints (each lane holds a number from 0 to 310).
    static void storeTruncated(int *out, F v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_cvttps_epi32(v)); }
    static void storeTruncated(int *out, D low, D high) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high)));
    }
};

BEGIN_AVX2_CODE
struct Avx2Lanes {
    using F = __m256;
    using D = __m256d;
    static constexpr int FLOATS = 8, DOUBLES = 4;
    LANE_OPERATIONS(_mm256)

    static float largest(F v) { return Sse2Lanes::largest(_mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1))); }
    static double largestD(D v) { return Sse2Lanes::largestD(_mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1))); }
    static double smallestD(D v) { return Sse2Lanes::smallestD(_mm_min_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1))); }

    // (red + green) + blue of four pixels (twelve values), in double precision. Blends and lane
    // permutations gather each pixel's red, green and blue into one lane; which lane holds which
    // pixel is of no matter to a maximum or a minimum.
    static D sums(const float *q) {
        const D a = _mm256_cvtps_pd(_mm_loadu_ps(q));      // r0 g0 b0 r1
        const D b = _mm256_cvtps_pd(_mm_loadu_ps(q + 4));  // g1 b1 r2 g2
        const D c = _mm256_cvtps_pd(_mm_loadu_ps(q + 8));  // b2 r3 g3 b3
        // red as blended: r0 r3 r2 r1; green g1 g0 g3 g2 and blue b2 b1 b0 b3 are turned to match
        const D red = _mm256_blend_pd(_mm256_blend_pd(a, b, 4), c, 2);
        const D green = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 9), c, 4), 0x39);
        const D blue = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 2), c, 9), 0x4e);
        return _mm256_add_pd(_mm256_add_pd(red, green), blue);
    }

    static D lowHalf(F v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
    static D highHalf(F v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }

    static void storeTruncated(int *out, F v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_cvttps_epi32(v)); }
    static void storeTruncated(int *out, D low, D high) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_cvttpd_epi32(low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm256_cvttpd_epi32(high));
    }
};
END_AVX2_CODE
