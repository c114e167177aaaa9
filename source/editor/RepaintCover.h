#pragma once

// The rectangles a window is asked to repaint around what changed in a run of pixel columns.
//
// Every rectangle sent costs a fixed amount on top of its pixels: the toolkit intersects its
// clip region with each one, puts each to the window system as an image of its own and waits
// for each one's completion. A few larger rectangles therefore cost less than many tight ones,
// and one rectangle around everything costs the most pixels. Cover finds, for a given fixed
// cost, the cheapest set of rectangles that covers what changed.
//
// Plain C++: no toolkit, no display.

#include <cstddef>
#include <vector>

namespace repaint
{
struct Box
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
    long long area() const noexcept { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
};

// What changed in columns x0 .. x1 - 1: the rows of up to two parts (either may be empty),
// such as two spectra that lie apart there.
struct Stretch
{
    int x0 = 0, x1 = 0;
    Box a, b; // their columns are the stretch's
};

// Finds rectangles, left to right and none overlapping another, that cover every part of every
// stretch. Stretches come left to right without overlapping. Consecutive stretches share a
// rectangle (reaching over any columns between them), or one above and one below where their
// parts stay apart, whichever costs least at boxCost pixels per rectangle. Keeps its working
// memory, so that a cover allocates nothing once it has grown.
class Cover
{
public:
    const std::vector<Box>& of(const std::vector<Stretch>& stretches, long long boxCost);

private:
    struct Run
    {
        long long cost = 0;
        Box upper, lower; // lower empty when one rectangle does
    };
    std::vector<Box> uppers, lowers, boxes;
    std::vector<long long> best;
    std::vector<std::size_t> from;
    std::vector<Run> runs;
};
} // namespace repaint
