#include "RepaintCover.h"

#include <algorithm>
#include <limits>

namespace repaint
{
namespace
{
// The most stretches one run takes: wider runs save no more than a rectangle's cost, and the
// search stays linear in the number of stretches.
constexpr std::size_t kLongestRun = 16;

struct RowSpan
{
    int y0 = std::numeric_limits<int>::max(), y1 = std::numeric_limits<int>::min();
    bool empty() const noexcept { return y0 >= y1; }
    void add(const Box& b) noexcept
    {
        if (b.empty())
            return;
        y0 = std::min(y0, b.y0);
        y1 = std::max(y1, b.y1);
    }
    int height() const noexcept { return empty() ? 0 : y1 - y0; }
};

// The parts of a stretch taken as an upper and a lower one (two parts that overlap are one).
void split(const Stretch& s, Box& upper, Box& lower)
{
    upper = s.a;
    lower = s.b;
    if (upper.empty() || (!lower.empty() && lower.y0 < upper.y0))
        std::swap(upper, lower);
    if (!lower.empty() && lower.y0 < upper.y1)
    {
        upper.y1 = std::max(upper.y1, lower.y1);
        lower = {};
    }
}
} // namespace

const std::vector<Box>& Cover::of(const std::vector<Stretch>& stretches, long long boxCost)
{
    const auto n = stretches.size();
    boxes.clear();
    if (n == 0)
        return boxes;

    uppers.resize(n);
    lowers.resize(n);
    for (size_t i = 0; i < n; ++i)
        split(stretches[i], uppers[i], lowers[i]);

    // best[j]: the least cost of covering stretches 0 .. j - 1; from[j]: where its last run
    // starts, and that run's rectangles.
    constexpr long long kNone = std::numeric_limits<long long>::max();
    best.assign(n + 1, kNone);
    from.assign(n + 1, 0);
    runs.assign(n + 1, {});
    best[0] = 0;
    for (size_t last = 0; last < n; ++last)
    {
        // Nothing to cover in this stretch: the cover up to it stands.
        best[last + 1] = best[last];
        from[last + 1] = last;
        runs[last + 1] = {};
        if (uppers[last].empty())
            continue;
        best[last + 1] = kNone;
        // Runs ending at `last`, grown leftwards one stretch at a time. Two rectangles only
        // while every stretch of the run that holds anything has two parts, all the upper
        // ones above all the lower ones.
        RowSpan all, upper, lower;
        bool apart = true;
        for (size_t first = last + 1; first-- > 0 && last - first < kLongestRun;)
        {
            all.add(uppers[first]);
            all.add(lowers[first]);
            upper.add(uppers[first]);
            lower.add(lowers[first]);
            if (!uppers[first].empty() && lowers[first].empty())
                apart = false;
            apart = apart && upper.y1 <= lower.y0;
            if (uppers[first].empty())
                continue; // a run starts where something changed
            const int x0 = stretches[first].x0, x1 = stretches[last].x1;
            const long long width = x1 - x0;
            Run run{boxCost + width * all.height(), {x0, all.y0, x1, all.y1}, {}};
            if (apart)
                if (const long long two = 2 * boxCost + width * (upper.height() + lower.height());
                    two < run.cost)
                    run = {two, {x0, upper.y0, x1, upper.y1}, {x0, lower.y0, x1, lower.y1}};
            // A run only grows dearer leftwards: once it alone costs more than the best cover
            // found, no run starting further left can beat it.
            if (run.cost >= best[last + 1])
                break;
            if (best[first] + run.cost < best[last + 1])
            {
                best[last + 1] = best[first] + run.cost;
                from[last + 1] = first;
                runs[last + 1] = run;
            }
        }
    }

    for (size_t end = n; end > 0; end = from[end])
    {
        if (!runs[end].lower.empty())
            boxes.push_back(runs[end].lower);
        if (!runs[end].upper.empty())
            boxes.push_back(runs[end].upper);
    }
    std::reverse(boxes.begin(), boxes.end());
    return boxes;
}
} // namespace repaint
