#include "SpectrumRaster.h"

#include "dsp/Avx2Region.h"
#include "dsp/CascadeKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace spectrum
{
namespace portable
{
#include "SpectrumColumns.inl"
} // namespace portable

#if defined(__x86_64__)
#define TIRU2_RASTER_AVX2 1
// The same code compiled for AVX2, only ever called after the CPU was found to have it.
TIRU2_AVX2_BEGIN
namespace avx2
{
#include "SpectrumColumns.inl"
} // namespace avx2
TIRU2_AVX2_END
#else
#define TIRU2_RASTER_AVX2 0
#endif

namespace
{
using portable::Edge;
using portable::over;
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
                  static_cast<int>(std::ceil(std::max(post.left, post.right) + half))};
    if (withPre)
    {
        // A flat level on a row boundary covers no pixel partly, but where the fill begins
        // must still be known: a redraw spans the rows from the old beginning to the new one.
        // It is kept as the one row below the boundary (wholly covered, drawn exactly).
        const int first = static_cast<int>(std::floor(std::min(pre.left, pre.right)));
        const int last = static_cast<int>(std::ceil(std::max(pre.left, pre.right)));
        spans.pre = {first, std::max(last, first + 1)};
    }
    return spans;
}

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

ColumnMajor::~ColumnMajor()
{
    std::free(bytes);
}

void ColumnMajor::copy(const Pixels& image, const Plot& region)
{
    const int x0 = std::max(region.x0, 0), y0 = std::max(region.y0, 0);
    const int width = std::max(0, std::min(region.x1, image.width) - x0);
    const int height = std::max(0, std::min(region.y1, image.height) - y0);
    const int stride = image.pixelStride;
    const auto size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
    if (size > capacity)
    {
        // In large pages where the system has them: a redraw touches a few bytes in each of
        // hundreds of columns spread over the whole copy, which a few large pages map at once.
        std::free(bytes);
        constexpr std::size_t kLargePage = std::size_t{1} << 21;
        capacity = (size + kLargePage - 1) / kLargePage * kLargePage;
        bytes = static_cast<std::uint8_t*>(std::aligned_alloc(kLargePage, capacity));
        if (bytes == nullptr)
        {
            capacity = 0;
            throw std::bad_alloc();
        }
#if defined(__linux__)
        madvise(bytes, capacity, MADV_HUGEPAGE);
#endif
    }
    pixels = image;
    pixels.data = bytes;
    pixels.width = width;
    pixels.height = height;
    pixels.lineStride = stride;
    pixels.pixelStride = height * stride;
    pixels.x0 = x0;
    pixels.y0 = y0;
    // In tiles of 16 rows, so that both the rows read and the columns written stay in cache.
    constexpr int kTile = 16;
    for (int top = 0; top < height; top += kTile)
    {
        const int rows = std::min(kTile, height - top);
        for (int x = 0; x < width; ++x)
        {
            const std::uint8_t* from = image.at(x0 + x, y0 + top);
            std::uint8_t* to = pixels.at(x0 + x, y0 + top);
            for (int row = 0; row < rows; ++row, from += image.lineStride, to += stride)
                std::memcpy(to, from, static_cast<std::size_t>(stride));
        }
    }
}

void Overlay::set(const Pixels& image, const Plot& region)
{
    columns.copy(image, region);
    const auto& p = columns.pixels;
    blockShift = 0;
    while ((64 << blockShift) < p.height)
        ++blockShift;
    blocks.assign(static_cast<size_t>(p.width), 0);
    for (int x = 0; x < p.width; ++x)
    {
        const std::uint8_t* column = p.at(p.x0 + x, p.y0);
        std::uint64_t mask = 0;
        for (int row = 0; row < p.height; ++row)
            if (column[row * p.lineStride + p.a] != 0)
                mask |= std::uint64_t{1} << (row >> blockShift);
        blocks[static_cast<size_t>(x)] = mask;
    }
}
void drawColumns(const Pixels& background, const Pixels& target, const Overlay* above, const Plot& plot,
                 const Column* columns, int count, bool withPre, const Style& style,
                 std::vector<float>& scratch)
{
#if TIRU2_RASTER_AVX2
    static const bool hasAvx2 = eq::kernelIsaSupported(eq::KernelIsa::avx2);
    if (hasAvx2)
    {
        avx2::drawColumnsWith(background, target, above, plot, columns, count, withPre, style, scratch);
        return;
    }
#endif
    portable::drawColumnsWith(background, target, above, plot, columns, count, withPre, style, scratch);
}

void drawColumnsPortable(const Pixels& background, const Pixels& target, const Overlay* above,
                         const Plot& plot, const Column* columns, int count, bool withPre, const Style& style,
                         std::vector<float>& scratch)
{
    portable::drawColumnsWith(background, target, above, plot, columns, count, withPre, style, scratch);
}
} // namespace spectrum
