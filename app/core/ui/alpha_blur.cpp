#include "core/ui/alpha_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vellomar {

namespace {

// Eight floats as one value; each operation on it is the same operation on
// every lane, rounded as the scalar one is. Where the processor has AVX2 the
// functions below are also built for it, and a vector is one register;
// elsewhere it is two. Neither build fuses a multiply with an add, so both
// give the same sums.
using Float8 = float __attribute__((vector_size(32)));
using Int8 = std::int32_t __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// (Vectors go by reference: by value, how they are passed would depend on
// the build.)
[[gnu::always_inline]] inline void load8(Float8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

[[gnu::always_inline]] inline void store8(float* p, const Float8& v) { std::memcpy(p, &v, sizeof v); }

// Each of `count` sums (in whole vectors) rounded half up, as std::lround
// rounds a value that is not negative, and capped at 255.
[[gnu::target_clones("avx2", "default")]] void roundSums(const float* sums, uchar* out, int count)
{
    const Float8 half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const Int8 most = {255, 255, 255, 255, 255, 255, 255, 255};
    for (int x = 0; x < count; x += kLanes) {
        Float8 v;
        load8(v, sums + x);
        Int8 whole = __builtin_convertvector(v, Int8);
        // A comparison gives -1 in the lanes where it holds.
        whole -= (v - __builtin_convertvector(whole, Float8)) >= half;
        whole = whole < most ? whole : most;
        const int n = std::min(kLanes, count - x);
        for (int lane = 0; lane < n; ++lane)
            out[x + lane] = uchar(whole[lane]);
    }
}

// out[x] = the sum over the taps k, in order from 0, of in[x + k * stride] *
// weights[k], for `Blocks` vectors of outputs from `x`: that many sums are
// carried side by side, so none waits for the one before.
template <int Blocks>
[[gnu::always_inline]] inline void sumTapsAt(const float* in, std::ptrdiff_t stride, float* out, int x,
    const float* weights, int taps)
{
    Float8 sum[Blocks] = {};
    for (int k = 0; k < taps; ++k) {
        const float w = weights[k];
        const Float8 weight = {w, w, w, w, w, w, w, w};
        const float* from = in + k * stride + x;
        for (int i = 0; i < Blocks; ++i) {
            Float8 v;
            load8(v, from + i * kLanes);
            sum[i] += v * weight;
        }
    }
    for (int i = 0; i < Blocks; ++i)
        store8(out + x + i * kLanes, sum[i]);
}

// The sums of sumTapsAt for x below `width`, a multiple of the vector size.
[[gnu::target_clones("avx2", "default")]] void sumTaps(const float* in, std::ptrdiff_t stride, float* out, int width,
    const float* weights, int taps)
{
    int x = 0;
    for (; x + 4 * kLanes <= width; x += 4 * kLanes)
        sumTapsAt<4>(in, stride, out, x, weights, taps);
    for (; x < width; x += kLanes)
        sumTapsAt<1>(in, stride, out, x, weights, taps);
}

} // namespace

void blurAlpha(QImage& mask, double sigma)
{
    const int radius = int(std::ceil(sigma * 3.0));
    const int taps = 2 * radius + 1;
    thread_local std::vector<float> kernel;
    thread_local double kernelSigma = -1.0;
    if (kernelSigma != sigma) {
        kernel.assign(std::size_t(taps), 0.0f);
        float sum = 0.0f;
        for (int i = -radius; i <= radius; ++i) {
            const float v = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
            kernel[std::size_t(i + radius)] = v;
            sum += v;
        }
        for (float& v : kernel)
            v /= sum;
        kernelSigma = sigma;
    }
    // Every output adds its taps in the order of the kernel, as a direct sum
    // does; the pixels are summed side by side in registers, and those
    // beyond the edges are zeros, whose products add nothing.
    const int w = mask.width(), h = mask.height();
    if (w <= 0 || h <= 0)
        return;
    // Whole vectors: the columns beyond the picture are zeros too.
    const int columns = (w + kLanes - 1) / kLanes * kLanes;
    const int paddedW = columns + 2 * radius;
    // Scratch kept per thread: pictures are drawn one after another, and
    // fresh memory for each costs more than the blur.
    thread_local std::vector<float> a, b, sums;
    a.assign(std::size_t(paddedW) * h, 0.0f);
    // Rows of the text: only they have anything to blur across.
    int top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        float* out = a.data() + std::size_t(y) * paddedW + radius;
        uchar any = 0;
        for (int x = 0; x < w; ++x) {
            out[x] = row[x];
            any |= row[x];
        }
        if (any) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    // The horizontal pass, with `radius` rows of zeros above and below.
    b.assign(std::size_t(columns) * (h + 2 * radius), 0.0f);
    const float* weights = kernel.data();
    for (int y = top; y <= bottom; ++y)
        sumTaps(a.data() + std::size_t(y) * paddedW, 1, b.data() + std::size_t(y + radius) * columns, columns, weights,
            taps);
    // The vertical pass. Only the taps on rows of the text are summed: the
    // others would add products of zero, which leave every sum as it is.
    sums.resize(std::size_t(columns));
    for (int y = 0; y < h; ++y) {
        uchar* row = mask.scanLine(y);
        if (y + radius < top || y - radius > bottom) {
            std::fill(row, row + w, uchar(0));
            continue;
        }
        const int first = std::max(0, top + radius - y);
        const int last = std::min(taps - 1, bottom + radius - y);
        sumTaps(b.data() + std::size_t(y + first) * columns, columns, sums.data(), columns, weights + first,
            last - first + 1);
        roundSums(sums.data(), row, w);
    }
}

} // namespace vellomar
