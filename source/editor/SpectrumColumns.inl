// The raster's arithmetic, included by SpectrumRaster.cpp once for any processor and once
// compiled for AVX2 (in a namespace of its own each): the same source, so both draw the same
// pixels to the bit.

// Blends keep channels within 0 .. 255.
inline std::uint8_t toByte(float v)
{
    return static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
}

// Four floats, for the per-row arithmetic of a column.
using V4 = float __attribute__((vector_size(16)));
using V4i = int __attribute__((vector_size(16)));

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
        const V4 zeros = zero, ones = one;
        for (int i = 0; i < n; i += 4)
        {
            // Four rows wholly above or below the segment need no arithmetic.
            if (from + i + 4 <= first)
            {
                std::memcpy(out + i, &zeros, sizeof zeros);
                continue;
            }
            if (from + i >= last)
            {
                std::memcpy(out + i, &ones, sizeof ones);
                continue;
            }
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

void drawColumnsWith(const Pixels& background, const Pixels& target, const Overlay* above, const Plot& plot,
                 const Column* columns, int count, bool withPre, const Style& style,
                 std::vector<float>& scratch)
{
    const int rows = plot.y1 - plot.y0;
    if (count <= 0 || rows <= 0)
        return;
    const Pixels* overlay = above != nullptr ? &above->columns.pixels : nullptr;
    const int overlayChannels[3] = {overlay != nullptr ? overlay->r : 0, overlay != nullptr ? overlay->g : 0,
                                    overlay != nullptr ? overlay->b : 0};
    const int targetChannels[3] = {target.r, target.g, target.b};
    const float alphaStep = (style.postAlphaBottom - style.postAlphaTop) / static_cast<float>(rows);
    const float preAlpha = withPre ? style.preAlpha : 0.0f;
    const bool hasAlpha = target.a >= 0;
    const bool readAlpha = background.a >= 0;
    const float lineAlpha = style.lineAlpha;
    const int da = target.a;

    // A pixel is worked on as four lanes in the target's byte order: lane k ends up in byte k,
    // for the three or four bytes its channels take. Where the target has no alpha byte, the
    // free lane is computed and dropped.
    const int bytes = std::max({target.r, target.g, target.b, target.a}) + 1;
    int lanes[4] = {target.r, target.g, target.b, hasAlpha ? target.a : 3};
    if (!hasAlpha)
        for (int free = 0; free < 4; ++free)
            if (free != target.r && free != target.g && free != target.b)
                lanes[3] = free;
    const int sources[4] = {background.r, background.g, background.b, readAlpha ? background.a : -1};
    // The overlay's channels in the target's lanes (its alpha in the target's, or in the lane the
    // target drops).
    const bool overlayAligned = overlay != nullptr && overlay->pixelStride >= 4 && overlay->lineStride >= 4 &&
                                overlay->r == target.r && overlay->g == target.g && overlay->b == target.b &&
                                overlay->a == lanes[3];
    const bool sameLayout = background.r == target.r && background.g == target.g &&
                            background.b == target.b && background.a == target.a && (bytes == 4) == hasAlpha;
    V4 colourPre{}, colourPost{}, colourLine{}, opaque{};
    for (int k = 0; k < 4; ++k)
    {
        const float pre[4] = {style.pre.r, style.pre.g, style.pre.b, 255.0f};
        const float post[4] = {style.post.r, style.post.g, style.post.b, 255.0f};
        const float line[4] = {style.line.r, style.line.g, style.line.b, 255.0f};
        colourPre[lanes[k]] = pre[k];
        colourPost[lanes[k]] = post[k];
        colourLine[lanes[k]] = line[k];
        opaque[lanes[k]] = k == 3 ? 255.0f : 0.0f;
    }

    // Working memory: the post fill's alpha per row of the plot, and a column's four coverages.
    const int padded = (rows + 3) / 4 * 4 + 4;
    scratch.resize(static_cast<size_t>(padded) * 5);
    float* postAlpha = scratch.data();
    float* coverPre = postAlpha + padded;
    float* coverPost = coverPre + padded;
    float* coverTop = coverPost + padded;
    float* coverBottom = coverTop + padded;
    for (int row = 0; row < padded; ++row)
        postAlpha[row] = style.postAlphaTop + alphaStep * (static_cast<float>(row) + 0.5f);

    // Every column's bytes asked for before any is drawn: the columns lie far apart in memory
    // and are no longer in cache from the frame before, so the loads can overlap instead of
    // each column waiting for its own.
    for (int i = 0; i < count; ++i)
    {
        const auto& c = columns[i];
        const int first = std::max(c.rows.first, plot.y0), last = std::min(c.rows.last, plot.y1);
        if (c.x < plot.x0 || c.x >= plot.x1 || first >= last)
            continue;
        for (int row = first; row < last; row += 16)
            __builtin_prefetch(background.at(c.x, row));
        __builtin_prefetch(background.at(c.x, last - 1));
        if (overlay != nullptr && c.x >= overlay->x0 && c.x < overlay->x0 + overlay->width &&
            above->blocks[static_cast<size_t>(c.x - overlay->x0)] != 0)
        {
            for (int row = first; row < last; row += 16)
                __builtin_prefetch(overlay->at(c.x, row));
            __builtin_prefetch(overlay->at(c.x, last - 1));
        }
        // The target's rows lie a whole image row apart: each is asked for (neighbouring
        // columns ask for the same lines again, which costs next to nothing).
        for (int row = first; row < last; ++row)
            __builtin_prefetch(target.at(c.x, row), 1);
    }

    for (int i = 0; i < count; ++i)
    {
        // The arithmetic four rows at a time, then the pixels down the column.
        const auto& c = columns[i];
        const int first = std::max(c.rows.first, plot.y0), last = std::min(c.rows.last, plot.y1);
        if (c.x < plot.x0 || c.x >= plot.x1 || first >= last)
            continue;
        const int length = last - first;
        const float half = 0.5f * verticalThickness(c.post.right - c.post.left, style.lineWidth);
        if (preAlpha != 0.0f)
            Edge(c.pre.left, c.pre.right).rows(first, length, coverPre);
        Edge(c.post.left, c.post.right).rows(first, length, coverPost);
        Edge(c.post.left - half, c.post.right - half).rows(first, length, coverTop);
        Edge(c.post.left + half, c.post.right + half).rows(first, length, coverBottom);
        const float* rowAlpha = postAlpha + (first - plot.y0);
        // Where the line runs steeply through the column it covers every row it passes, as its
        // neighbours' strokes reach into the column too: at least the rows between its ends
        // count as covered.
        const V4 barTop = splat(std::min(c.post.left, c.post.right));
        const V4 barBottom = splat(std::max(c.post.left, c.post.right));

        // The three layers over the background come to out = in * keep + add, with
        // add = pre * wPre + post * wPost + line * aLine per channel: worked out for four rows
        // at a time, then those four pixels drawn.
        struct Weights
        {
            V4 keep, pre, post, line;
        };
        auto weights = [&](int k)
        {
            const auto load = [k](const float* p)
            {
                V4 v;
                std::memcpy(&v, p + k, sizeof v);
                return v;
            };
            const V4 one = splat(1.0f);
            const V4 aPre = preAlpha != 0.0f ? splat(preAlpha) * load(coverPre) : splat(0.0f);
            const V4 aPost = load(rowAlpha) * load(coverPost);
            const float r = static_cast<float>(first + k);
            const V4 row = {r, r + 1.0f, r + 2.0f, r + 3.0f};
            const V4 from = row < barTop ? barTop : row;
            const V4 to = row + one > barBottom ? barBottom : row + one;
            const V4 band = clamp01(load(coverTop) - load(coverBottom));
            const V4 bar = clamp01(to - from);
            const V4 aLine = splat(lineAlpha) * (bar > band ? bar : band);
            const V4 keepPost = one - aPost, keepLine = one - aLine;
            return Weights{(one - aPre) * keepPost * keepLine, aPre * keepPost * keepLine, aPost * keepLine,
                           aLine};
        };

        const std::uint8_t* from = background.at(c.x, first);
        std::uint8_t* to = target.at(c.x, first);
        const bool covered = overlay != nullptr && c.x >= overlay->x0 && c.x < overlay->x0 + overlay->width;
        const std::uint64_t blocks = covered ? above->blocks[static_cast<size_t>(c.x - overlay->x0)] : 0;
        auto down = [&](auto read)
        {
            for (int k = 0; k < length; k += 4)
            {
                const auto w = weights(k);
                const int rows4 = std::min(4, length - k);
                for (int lane = 0; lane < rows4;
                     ++lane, from += background.lineStride, to += target.lineStride)
                {
                    const V4 add = colourPre * splat(w.pre[lane]) + colourPost * splat(w.post[lane]) +
                                   colourLine * splat(w.line[lane]);
                    // As toByte: rounded to the nearest, channels stay within 0 .. 255.
                    V4i q =
                        __builtin_convertvector(read(from) * splat(w.keep[lane]) + add + splat(0.5f), V4i);
                    const int row = first + k + lane;
                    if (blocks != 0 && ((blocks >> ((row - overlay->y0) >> above->blockShift)) & 1u) != 0)
                    {
                        const std::uint8_t* o = overlay->at(c.x, row);
                        if (o[overlay->a] != 0)
                        {
                            if (!overlayAligned)
                            {
                                for (int b = 0; b < bytes; ++b)
                                    to[b] = static_cast<std::uint8_t>(q[b]);
                                over(o, overlay->a, overlayChannels, to, da, targetChannels);
                                continue;
                            }
                            // The arithmetic of over(), lane by lane.
                            const float keepBelow = 1.0f - static_cast<float>(o[overlay->a]) / 255.0f;
                            const V4 above4 = {static_cast<float>(o[0]), static_cast<float>(o[1]),
                                               static_cast<float>(o[2]), static_cast<float>(o[3])};
                            q = __builtin_convertvector(
                                above4 + __builtin_convertvector(q, V4) * splat(keepBelow) + splat(0.5f),
                                V4i);
                        }
                    }
                    for (int b = 0; b < bytes; ++b)
                        to[b] = static_cast<std::uint8_t>(q[b]);
                }
            }
        };
        // The background's bytes straight into the lanes where both images lay their pixels out
        // alike (built in registers: lanes stored one by one and read back as a vector would
        // stall every pixel); any other layout through the lane table.
        if (sameLayout && bytes == 4)
            down(
                [](const std::uint8_t* p)
                {
                    return V4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                              static_cast<float>(p[3])};
                });
        else if (sameLayout)
            down(
                [](const std::uint8_t* p) {
                    return V4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                              255.0f};
                });
        else
            down(
                [&](const std::uint8_t* p)
                {
                    V4 in = opaque;
                    for (int k = 0; k < 4; ++k)
                        if (sources[k] >= 0)
                            in[lanes[k]] = static_cast<float>(p[sources[k]]);
                    return in;
                });
    }
}
