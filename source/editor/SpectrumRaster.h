#pragma once

// The analyzer's spectra drawn straight into pixels, one pixel column at a time.
//
// A spectrum is a polyline with one vertex per logical column of the plot, filled down to the
// plot's bottom; the post spectrum also has a line along its top. Per pixel column the polyline
// is one straight segment, so every pixel's coverage is an exact integral: the share of its
// area below the segment for the fills, and the share between the segment shifted up and down
// by half the line's vertical thickness for the line. A pixel depends only on the background
// pixel beneath it and on the segments of its own column, which is what lets the display
// redraw just the columns whose levels moved, and only the rows between their old and new
// levels, and still match a full redraw exactly.
//
// Plain C++: no JUCE, no display. Pixels are 8-bit channels at given byte offsets, as the
// image classes of any toolkit lay them out; with an alpha channel they are premultiplied.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spectrum
{
struct Colour
{
    float r = 0.0f, g = 0.0f, b = 0.0f; // 0 .. 255
};

// How the spectra look. Alphas are 0 .. 1; the post fill's alpha runs linearly from
// postAlphaTop at the top of the plot to postAlphaBottom at its bottom.
struct Style
{
    Colour pre{255.0f, 255.0f, 255.0f};
    float preAlpha = 0.0f;
    Colour post;
    float postAlphaTop = 0.0f, postAlphaBottom = 0.0f;
    Colour line;
    float lineAlpha = 0.0f;
    float lineWidth = 1.0f; // in pixels
};

// An image's pixels: rows of width pixels, pixelStride bytes apart, lineStride bytes between
// rows; the byte offsets of the channels within a pixel (alpha -1 when there is none). data
// holds the pixel in column x0 and row y0: a part of a larger image keeps that image's
// coordinates.
struct Pixels
{
    std::uint8_t* data = nullptr;
    int width = 0, height = 0;
    int lineStride = 0, pixelStride = 0;
    int r = 2, g = 1, b = 0, a = -1;
    int x0 = 0, y0 = 0;

    std::uint8_t* at(int x, int row) const noexcept
    {
        return data + static_cast<std::ptrdiff_t>(row - y0) * lineStride +
               static_cast<std::ptrdiff_t>(x - x0) * pixelStride;
    }
};

// One pixel column's segments: the spectra's heights (pixel rows, fractional, growing
// downwards) at the column's left and right edges.
struct Segment
{
    float left = 0.0f, right = 0.0f;
};

// The plot, in pixels: the spectra are drawn in columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
struct Plot
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Plot& o) const noexcept
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
    bool operator!=(const Plot& o) const noexcept { return !(*this == o); }
};

// The share of the pixel in row `row` of a unit-wide column that lies below a segment running
// from height `left` to height `right` across it.
float coverageBelow(float left, float right, int row);

// Rows first .. last - 1 of a column.
struct Rows
{
    int first = 0, last = 0;
    bool empty() const noexcept { return first >= last; }
};

// The rows of a column in which each layer covers pixels partly: the pre fill's (empty without
// it), and the post fill's with its line. With a layer they are never empty: a level lying flat
// on a row boundary gives the row below it, so that they always say where the layer begins. Above a layer's
// rows it covers nothing of the column, below them all of it (and the line nothing). Where a column's
// segments change, the rows to redraw are, per layer, the span from the first of its old and new rows to the
// last of them: everywhere else every layer covers the pixels as it did.
struct Spans
{
    Rows pre, post;
};
Spans partlyCovered(Segment pre, Segment post, bool withPre, const Style& style);

// One pixel column to draw: its rows rows.first .. rows.last - 1 and its segments.
struct Column
{
    int x = 0;
    Rows rows;
    Segment pre, post;
};

// Part of an image copied with its pixel columns one after the other (each column's rows in
// consecutive bytes), in the image's coordinates. A redraw goes down the columns of the plot:
// read from here, a column's background comes in a few cache lines instead of one line per row.
struct ColumnMajor
{
    Pixels pixels;

    ColumnMajor() = default;
    ColumnMajor(const ColumnMajor&) = delete;
    ColumnMajor& operator=(const ColumnMajor&) = delete;
    ~ColumnMajor();

    // Copies columns region.x0 .. x1 - 1, rows region.y0 .. y1 - 1 (within the image).
    void copy(const Pixels& image, const Plot& region);

private:
    std::uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
};

// What is drawn above the spectra: an image with alpha, premultiplied, of the target's
// coordinates, and where it holds anything: per pixel column, bit b of blocks[x] is set when
// rows b << blockShift .. ((b + 1) << blockShift) - 1 (from the region's top) hold a pixel that
// is not clear.
struct Overlay
{
    ColumnMajor columns;
    std::vector<std::uint64_t> blocks;
    int blockShift = 0;

    // Takes the image's pixels within region (the part drawColumns may draw) and finds where
    // they hold anything.
    void set(const Pixels& image, const Plot& region);
    void set(const Pixels& image) { set(image, {0, 0, image.width, image.height}); }
    bool mayCover(int x, int row) const noexcept
    {
        const auto& p = columns.pixels;
        return x >= p.x0 && x < p.x0 + p.width && row >= p.y0 && row < p.y0 + p.height &&
               ((blocks[static_cast<std::size_t>(x - p.x0)] >> ((row - p.y0) >> blockShift)) & 1u) != 0;
    }
};

// Draws columns: in each, the background's pixel, then the pre fill (when withPre), the post
// fill and the post line, and over them the overlay's pixel where there is an overlay. The
// background must hold the plot (a ColumnMajor copy of it is the quick way); it and target may
// be the same image. scratch is working memory kept by the caller, so that redrawing allocates
// nothing once it has grown.
void drawColumns(const Pixels& background, const Pixels& target, const Overlay* overlay, const Plot& plot,
                 const Column* columns, int count, bool withPre, const Style& style,
                 std::vector<float>& scratch);

// drawColumns with the instructions every processor of its kind has, whatever this one has
// beyond them: for tests, which hold both to the same pixels.
void drawColumnsPortable(const Pixels& background, const Pixels& target, const Overlay* overlay,
                         const Plot& plot, const Column* columns, int count, bool withPre, const Style& style,
                         std::vector<float>& scratch);

// Blends the overlay's pixels over the target's in columns x0 .. x1 - 1 and rows y0 .. y1 - 1,
// as drawColumns does.
void blendOverlay(const Pixels& overlay, const Pixels& target, int x0, int y0, int x1, int y1);

// The vertical thickness of a line `width` thick whose height changes by `rise` over one pixel.
float verticalThickness(float rise, float width);
} // namespace spectrum
