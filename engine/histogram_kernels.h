// histogram_kernels.h: the vector steps of the histogram computation, written once over a
// `Lanes` type and compiled once per width. histogram.cpp includes this file twice: in namespace
// `sse2`, whose Lanes hold four floats, and in namespace `avx2` under a target pragma, whose
// Lanes hold eight. Each step takes the whole vectors it can and answers how much it took; the
// caller hands the rest to the narrower width and the last few values to the in-order steps.
// (No include guard: it is included twice on purpose, inside the namespaces.)
//
// The vector steps give the same bits as the in-order steps because of these rules. Each has a
// test named after it in tests/test_histogram_kernels.cpp.
//
//  1. Operand order. x86's max and min answer their second operand when the two are equal or
//     either is NaN, so every max and min takes second the value that must stay: the running
//     peak, sum or minimum (a NaN never takes over, as in order) and the clamp's 0 (a NaN value
//     becomes 0 and counts in bin 0, as in order). The cap of 310 goes second as well, though
//     under rule 5 no product that meets it is NaN.
//  2. Zero ties. In order, the last of equal values takes over; a vector max or min keeps the
//     running one. Only the sign of a zero can tell them apart, so a chunk whose extreme is a
//     zero that ties with or takes over from the running value takes the in-order steps.
//  3. Sums. A pixel's sum is (red + green) + blue, each widened to double first, in that order:
//     the same two roundings as the in-order mean.
//  4. One division. x / 3 rounded to double and then to float never reverses an order, so the
//     brightest mean is the mean of the largest sum and the darkest that of the smallest: the
//     sums are compared, and only the two extremes of a chunk are divided by 3.
//  5. Vector binning only for 0 < scale <= DBL_MAX. The steps without branches take
//     min(max(v + offset, 0) x scale, 310): a product that is not a number would give 310 and
//     drop the value, where in order it counts in bin 0. After the clamp a value is a number
//     from 0 to +infinity, so only 0 x infinity could be NaN: a scale of 0 (an infinite peak)
//     with an infinite value, or an infinite scale (the largest zooms) with a value of 0.
//  6. A power-of-two scale up to 2^126 is kept in single precision. Multiplying by a power of
//     two changes only the exponent: the float product is exact where it is a normal float,
//     overflows to infinity where the double product is far above 310, and where it is below
//     the normal floats it is below 1 either way; so it truncates to the same bin without the
//     conversions to double. No lower bound is needed: a scale too small for a float becomes 0,
//     which puts a finite value into bin 0 as the double product (below 1) does, and makes an
//     infinite one NaN, which the cap drops as the double product (infinite) is dropped.
//  7. The 16-bit copies are flushed before they can overflow. A copy counts at most one sample
//     per pixel, and the copies are added to the totals once more than 65535 - CHUNK pixels were
//     counted since the last flush, so no copy passes 65535.

// The largest of `*peak` and the first values of v[0..count), as many as fill whole vectors;
// answers how many values it took. Four running maxima, merged at the end: one would make every
// step wait for the one before (rule 1 for every max).
inline int largestValue(const float *v, int count, float *peak) {
    using F = Lanes::F;
    constexpr int W = Lanes::FLOATS;
    F a = Lanes::splat(*peak), b = a, c = a, d = a;
    int i = 0;
    for (; i + 4 * W <= count; i += 4 * W) {
        a = Lanes::max(Lanes::load(v + i), a);
        b = Lanes::max(Lanes::load(v + i + W), b);
        c = Lanes::max(Lanes::load(v + i + 2 * W), c);
        d = Lanes::max(Lanes::load(v + i + 3 * W), d);
    }
    for (; i + W <= count; i += W) a = Lanes::max(Lanes::load(v + i), a);
    *peak = Lanes::largest(Lanes::max(Lanes::max(a, b), Lanes::max(c, d)));
    return i;
}

// The largest and the smallest pixel sum of `*high`, `*low` and the first of the n pixels at
// rgb, as many as fill whole vectors of sums (rules 1 and 3); answers how many pixels it took.
inline int extremeSums(const float *rgb, int n, double *high, double *low) {
    using D = Lanes::D;
    constexpr int P = Lanes::DOUBLES;  // pixels per vector of sums
    D highA = Lanes::splatD(*high), highB = highA, lowA = Lanes::splatD(*low), lowB = lowA;
    int p = 0;
    for (; p + 2 * P <= n; p += 2 * P) {
        const D sumA = Lanes::sums(rgb + 3 * p), sumB = Lanes::sums(rgb + 3 * (p + P));
        highA = Lanes::maxD(sumA, highA);
        highB = Lanes::maxD(sumB, highB);
        lowA = Lanes::minD(sumA, lowA);
        lowB = Lanes::minD(sumB, lowB);
    }
    if (p + P <= n) {
        const D sum = Lanes::sums(rgb + 3 * p);
        highA = Lanes::maxD(sum, highA);
        lowA = Lanes::minD(sum, lowA);
        p += P;
    }
    *high = Lanes::largestD(Lanes::maxD(highA, highB));
    *low = Lanes::smallestD(Lanes::minD(lowA, lowB));
    return p;
}

// The bin (0..309, or 310 for a value that is not counted) of each of the first values of
// v[0..count), as many as fill whole vectors, into `slot`; answers how many it took. Only for
// the scales of rule 5; rule 6 decides the precision.
inline int binSlots(const float *v, int count, const Binning &b, int *slot) {
    using F = Lanes::F;
    using D = Lanes::D;
    constexpr int W = Lanes::FLOATS;
    const F offset = Lanes::splat(b.offset), zero = Lanes::splat(0.0f);
    int i = 0;
    if (b.singlePrecision) {
        const F scale = Lanes::splat(static_cast<float>(b.scale)), cap = Lanes::splat(static_cast<float>(BIN_COUNT));
        for (; i + W <= count; i += W) {
            const F value = Lanes::max(Lanes::add(Lanes::load(v + i), offset), zero);
            Lanes::storeTruncated(slot + i, Lanes::min(Lanes::mul(value, scale), cap));
        }
        return i;
    }
    const D scale = Lanes::splatD(b.scale), cap = Lanes::splatD(BIN_COUNT);
    for (; i + W <= count; i += W) {
        const F value = Lanes::max(Lanes::add(Lanes::load(v + i), offset), zero);
        const D low = Lanes::minD(Lanes::mulD(Lanes::lowHalf(value), scale), cap);
        const D high = Lanes::minD(Lanes::mulD(Lanes::highHalf(value), scale), cap);
        Lanes::storeTruncated(slot + i, low, high);
    }
    return i;
}
