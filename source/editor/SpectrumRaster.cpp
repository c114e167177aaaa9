#include "SpectrumRaster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace spectrum
{
namespace
{

// Blends keep channels within 0 .. 255.
std::uint8_t toByte(float v)
{
    return static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
}

// Four floats, for the per-row arithmetic of a column.
using V4 = float __attribute__((vector_size(16)));

inline V4 splat(float v)
{
    return V4{v, v, v, v};
}

inline V4 clamp01(V4 v)
{
    const V4 zero = splat(0.0f), one = splat(1.0f);
    v = v < zero ? zero : v;
    return v > one ? one : v;
}

// The integral of clamp(u, 0, 1) from 0 to u, for four values, without branches:
// clamp(u, 0, 1)^2 / 2 covers the ramp and max(u - 1, 0) the part above it.
inline V4 ramp(V4 u)
{
    const V4 c = clamp01(u);
    const V4 above = u - splat(1.0f);
    return splat(0.5f) * c * c + (above > splat(0.0f) ? above : splat(0.0f));
}

// A segment's coverage of the rows of its column: none above `first`, all from `last` on, and
// the exact share in between. The pixel in row `row` spans heights row .. row + 1; at x its
// share below the segment is clamp(row + 1 - y(x), 0, 1) with y(x) = left + (right - left) x,
// integrated over x.
struct Edge
{
    float left = 0.0f, fall = 0.0f, perFall = 0.0f;
    int first = 0, last = 0;
    bool flat = true;

    Edge() = default;
    Edge(float l, float r)
        : left(l)
        , fall(l - r)
        , perFall(std::abs(l - r) < 1.0e-3f ? 0.0f : 1.0f / (l - r))
        , first(static_cast<int>(std::floor(std::min(l, r))))
        , last(static_cast<int>(std::ceil(std::max(l, r))))
        , flat(std::abs(l - r) < 1.0e-3f)
    {
    }
    float at(int row) const
    {
        // Wholly above or below the segment: exactly 0 or 1, so that a pixel away from the
        // segment comes out the same whichever segment it was drawn with.
        float out[4];
        rows(row, 1, out);
        return out[0];
    }
    // at() for rows from .. from + n - 1 (rounded up to a multiple of 4), into out: the same
    // arithmetic, four rows at a time.
    void rows(int from, int n, float* out) const
    {
        const V4 one = splat(1.0f), zero = splat(0.0f), half = splat(0.5f);
        const V4 firstRow = splat(static_cast<float>(first)), lastRow = splat(static_cast<float>(last));
        for (int i = 0; i < n; i += 4)
        {
            const float r = static_cast<float>(from + i);
            const V4 row = {r, r + 1.0f, r + 2.0f, r + 3.0f};
            const V4 a = row + one - splat(left);
            V4 share;
            if (flat)
                share = clamp01(a + half * splat(fall));
            else
                share = clamp01((ramp(a + splat(fall)) - ramp(a)) * splat(perFall));
            share = row < firstRow ? zero : share;
            share = row >= lastRow ? one : share;
            std::memcpy(out + i, &share, sizeof share);
        }
    }
};
} // namespace

float coverageBelow(float left, float right, int row)
{
    return Edge(left, right).at(row);
}

float verticalThickness(float rise, float width)
{
    return width * std::sqrt(1.0f + rise * rise);
}

Spans partlyCovered(Segment pre, Segment post, bool withPre, const Style& style)
{
    const float half = 0.5f * verticalThickness(post.right - post.left, style.lineWidth);
    Spans spans;
    spans.post = {static_cast<int>(std::floor(std::min(post.left, post.right) - half)),
                  static_cast<int>(std::ceil(std::max(post.left, post.right) + half)) + 1};
    if (withPre)
        spans.pre = {static_cast<int>(std::floor(std::min(pre.left, pre.right))),
                     static_cast<int>(std::ceil(std::max(pre.left, pre.right))) + 1};
    return spans;
}

namespace
{
// One overlay pixel over one target pixel, both as bytes: what drawColumns and blendOverlay share,
// so that a pixel comes out the same whichever of them drew it last.
inline void over(const std::uint8_t* o, int oa, const int* channels, std::uint8_t* t, int ta,
                 const int* targets)
{
    const float keep = 1.0f - static_cast<float>(o[oa]) / 255.0f;
    for (int k = 0; k < 3; ++k)
        t[targets[k]] = toByte(static_cast<float>(o[channels[k]]) + static_cast<float>(t[targets[k]]) * keep);
    if (ta >= 0)
        t[ta] = toByte(static_cast<float>(o[oa]) + static_cast<float>(t[ta]) * keep);
}
} // namespace

void blendOverlay(const Pixels& overlay, const Pixels& target, int x0, int y0, int x1, int y1)
{
    const int channels[3] = {overlay.r, overlay.g, overlay.b};
    const int targets[3] = {target.r, target.g, target.b};
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min({x1, overlay.width, target.width});
    y1 = std::min({y1, overlay.height, target.height});
    for (int y = y0; y < y1; ++y)
    {
        const std::uint8_t* o =
            overlay.data + static_cast<std::ptrdiff_t>(y) * overlay.lineStride + x0 * overlay.pixelStride;
        std::uint8_t* t =
            target.data + static_cast<std::ptrdiff_t>(y) * target.lineStride + x0 * target.pixelStride;
        for (int x = x0; x < x1; ++x, o += overlay.pixelStride, t += target.pixelStride)
            if (o[overlay.a] != 0)
                over(o, overlay.a, channels, t, target.a, targets);
    }
}

void Overlay::set(const Pixels& image)
{
    pixels = image;
    blockRows = std::max(1, (image.height + 63) / 64);
    blocks.assign(static_cast<size_t>(std::max(0, image.width)), 0);
    for (int y = 0; y < image.height; ++y)
    {
        const std::uint8_t* p = image.data + static_cast<std::ptrdiff_t>(y) * image.lineStride;
        const auto bit = std::uint64_t{1} << (y / blockRows);
        for (int x = 0; x < image.width; ++x, p += image.pixelStride)
            if (p[image.a] != 0)
                blocks[static_cast<size_t>(x)] |= bit;
    }
}

void drawColumns(const Pixels& background, const Pixels& target, const Overlay* above, const Plot& plot,
                 const Column* columns, int count, bool withPre, const Style& style,
                 std::vector<float>& scratch)
{
    const int rows = plot.y1 - plot.y0;
    if (count <= 0 || rows <= 0)
        return;
    const Pixels* overlay = above != nullptr ? &above->pixels : nullptr;
    const int overlayChannels[3] = {overlay != nullptr ? overlay->r : 0, overlay != nullptr ? overlay->g : 0,
                                    overlay != nullptr ? overlay->b : 0};
    const int targetChannels[3] = {target.r, target.g, target.b};
    const float alphaStep = (style.postAlphaBottom - style.postAlphaTop) / static_cast<float>(rows);
    const float preAlpha = withPre ? style.preAlpha : 0.0f;
    const bool hasAlpha = target.a >= 0;
    const bool readAlpha = background.a >= 0;
    const float preR = style.pre.r, preG = style.pre.g, preB = style.pre.b;
    const float postR = style.post.r, postG = style.post.g, postB = style.post.b;
    const float lineR = style.line.r, lineG = style.line.g, lineB = style.line.b;
    const float lineAlpha = style.lineAlpha;
    const int sr = background.r, sg = background.g, sb = background.b, sa = background.a;
    const int dr = target.r, dg = target.g, db = target.b, da = target.a;

    // Working memory: the post fill's alpha per row of the plot; a column's four coverages; and
    // for a group of columns, per pixel, what it keeps of the background and what it adds in
    // red, green, blue and alpha.
    constexpr int kGroup = 16;
    constexpr int kPerPixel = 5;
    const int padded = (rows + 3) / 4 * 4 + 4;
    scratch.resize(static_cast<size_t>(padded) * (5 + static_cast<size_t>(kGroup * kPerPixel)));
    float* postAlpha = scratch.data();
    float* coverPre = postAlpha + padded;
    float* coverPost = coverPre + padded;
    float* coverTop = coverPost + padded;
    float* coverBottom = coverTop + padded;
    float* pixels = coverBottom + padded;
    for (int row = 0; row < padded; ++row)
        postAlpha[row] = style.postAlphaTop + alphaStep * (static_cast<float>(row) + 0.5f);

    struct Run
    {
        int x, first, last;
        float* values; // per row: keep, add r, g, b, alpha
    };
    Run runs[kGroup];

    for (int start = 0; start < count; start += kGroup)
    {
        // The arithmetic column by column, four rows at a time.
        int n = 0, top = plot.y1, bottom = plot.y0;
        float* next = pixels;
        for (int i = start; i < std::min(count, start + kGroup); ++i)
        {
            const auto& c = columns[i];
            const int first = std::max(c.rows.first, plot.y0), last = std::min(c.rows.last, plot.y1);
            if (c.x < plot.x0 || c.x >= plot.x1 || first >= last)
                continue;
            const int length = last - first;
            const float half = 0.5f * verticalThickness(c.post.right - c.post.left, style.lineWidth);
            Edge(c.pre.left, c.pre.right).rows(first, length, coverPre);
            Edge(c.post.left, c.post.right).rows(first, length, coverPost);
            Edge(c.post.left - half, c.post.right - half).rows(first, length, coverTop);
            Edge(c.post.left + half, c.post.right + half).rows(first, length, coverBottom);
            const float* rowAlpha = postAlpha + (first - plot.y0);
            // Where the line runs steeply through the column it covers every row it passes, as
            // its neighbours' strokes reach into the column too: at least the rows between its
            // ends count as covered.
            const V4 barTop = splat(std::min(c.post.left, c.post.right));
            const V4 barBottom = splat(std::max(c.post.left, c.post.right));

            float* values = next;
            for (int k = 0; k < length; k += 4)
            {
                const auto load = [k](const float* p)
                {
                    V4 v;
                    std::memcpy(&v, p + k, sizeof v);
                    return v;
                };
                // The three layers over the background come to out = in * keep + add.
                const V4 one = splat(1.0f);
                const V4 aPre = splat(preAlpha) * load(coverPre);
                const V4 aPost = load(rowAlpha) * load(coverPost);
                const float r = static_cast<float>(first + k);
                const V4 row = {r, r + 1.0f, r + 2.0f, r + 3.0f};
                const V4 from = row < barTop ? barTop : row;
                const V4 to = row + one > barBottom ? barBottom : row + one;
                const V4 band = clamp01(load(coverTop) - load(coverBottom));
                const V4 bar = clamp01(to - from);
                const V4 aLine = splat(lineAlpha) * (bar > band ? bar : band);
                const V4 keepPost = one - aPost, keepLine = one - aLine;
                const V4 wPre = aPre * keepPost * keepLine, wPost = aPost * keepLine;
                const V4 out[kPerPixel] = {(one - aPre) * keepPost * keepLine,
                                           splat(preR) * wPre + splat(postR) * wPost + splat(lineR) * aLine,
                                           splat(preG) * wPre + splat(postG) * wPost + splat(lineG) * aLine,
                                           splat(preB) * wPre + splat(postB) * wPost + splat(lineB) * aLine,
                                           splat(255.0f) * (wPre + wPost + aLine)};
                // Stored pixel by pixel: values[row * 5 + channel].
                for (int lane = 0; lane < 4; ++lane)
                    for (int v = 0; v < kPerPixel; ++v)
                        values[(k + lane) * kPerPixel + v] = out[v][lane];
            }
            next += static_cast<std::ptrdiff_t>((length + 3) / 4 * 4) * kPerPixel;
            runs[n++] = {c.x, first, last, values};
            top = std::min(top, first);
            bottom = std::max(bottom, last);
        }

        // Then the pixels row by row across the group: neighbouring pixels share cache lines.
        for (int row = top; row < bottom; ++row)
        {
            const std::uint8_t* fromRow =
                background.data + static_cast<std::ptrdiff_t>(row) * background.lineStride;
            std::uint8_t* toRow = target.data + static_cast<std::ptrdiff_t>(row) * target.lineStride;
            const std::uint8_t* aboveRow =
                overlay != nullptr && row < overlay->height
                    ? overlay->data + static_cast<std::ptrdiff_t>(row) * overlay->lineStride
                    : nullptr;
            for (int i = 0; i < n; ++i)
            {
                const auto& run = runs[i];
                if (row < run.first || row >= run.last)
                    continue;
                const float* v = run.values + (row - run.first) * kPerPixel;
                const std::uint8_t* from = fromRow + run.x * background.pixelStride;
                std::uint8_t* to = toRow + run.x * target.pixelStride;
                to[dr] = toByte(static_cast<float>(from[sr]) * v[0] + v[1]);
                to[dg] = toByte(static_cast<float>(from[sg]) * v[0] + v[2]);
                to[db] = toByte(static_cast<float>(from[sb]) * v[0] + v[3]);
                if (hasAlpha)
                    to[da] = toByte((readAlpha ? static_cast<float>(from[sa]) : 255.0f) * v[0] + v[4]);
                if (aboveRow != nullptr && above->mayCover(run.x, row))
                {
                    const std::uint8_t* o = aboveRow + run.x * overlay->pixelStride;
                    if (o[overlay->a] != 0)
                        over(o, overlay->a, overlayChannels, to, da, targetChannels);
                }
            }
        }
    }
}
} // namespace spectrum
