// Which rectangles the display asks the window to repaint around the spectra's changes.

#include "editor/RepaintCover.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using repaint::Box;
using repaint::Stretch;

bool inside(const Box& part, const Box& box)
{
    return part.x0 >= box.x0 && part.x1 <= box.x1 && part.y0 >= box.y0 && part.y1 <= box.y1;
}

bool overlap(const Box& a, const Box& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

Stretch stretch(int x0, int x1, int a0, int a1, int b0 = 0, int b1 = 0)
{
    return {x0, x1, {x0, a0, x1, a1}, {x0, b0, x1, b1}};
}
} // namespace

TEST(RepaintCover, EveryChangedPartIsCoveredByRectanglesThatDoNotOverlap)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> row(0, 300), height(0, 30), skip(0, 3);
    repaint::Cover cover;
    for (const long long cost : {0LL, 500LL, 2000LL, 1000000LL})
        for (int trial = 0; trial < 50; ++trial)
        {
            // Stretches of 8 columns, some left out, each with one or two parts (or none).
            std::vector<Stretch> stretches;
            for (int x = 0; x < 1000; x += 8)
            {
                if (skip(rng) == 0)
                    continue;
                const int a = row(rng), b = row(rng);
                stretches.push_back(stretch(x, x + 8, a, a + height(rng), b, b + height(rng)));
            }
            const auto& boxes = cover.of(stretches, cost);
            for (const auto& s : stretches)
                for (const auto& part : {s.a, s.b})
                {
                    if (part.empty())
                        continue;
                    bool covered = false;
                    for (const auto& box : boxes)
                        covered = covered || inside(part, box);
                    EXPECT_TRUE(covered) << "cost " << cost << ", part at x " << part.x0 << ", rows "
                                         << part.y0 << " .. " << part.y1;
                }
            for (size_t i = 0; i < boxes.size(); ++i)
            {
                EXPECT_FALSE(boxes[i].empty());
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(overlap(boxes[i], boxes[j])) << "cost " << cost;
            }
        }
}

TEST(RepaintCover, ChoosesTheCheapestRectangles)
{
    struct Case
    {
        const char* what;
        std::vector<Stretch> stretches;
        long long cost;
        std::vector<Box> expected;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, 2000, {}},
        {"stretches at the same rows: one rectangle",
         {stretch(0, 8, 10, 20), stretch(8, 16, 12, 18), stretch(16, 24, 10, 20)},
         100,
         {{0, 10, 24, 20}}},
        {"far apart and cheap rectangles: one each",
         {stretch(0, 8, 10, 20), stretch(100, 108, 10, 20)},
         500,
         {{0, 10, 8, 20}, {100, 10, 108, 20}}},
        {"far apart and dear rectangles: one over the columns between",
         {stretch(0, 8, 10, 20), stretch(100, 108, 10, 20)},
         2000,
         {{0, 10, 108, 20}}},
        {"two parts far apart: one above, one below",
         {stretch(0, 8, 0, 5, 100, 105), stretch(8, 16, 2, 6, 101, 104)},
         100,
         {{0, 0, 16, 6}, {0, 100, 16, 105}}},
        {"two parts close together: one rectangle",
         {stretch(0, 8, 0, 5, 8, 12), stretch(8, 16, 2, 6, 9, 12)},
         100,
         {{0, 0, 16, 12}}},
        {"a step: rectangles follow it",
         {stretch(0, 8, 0, 10), stretch(8, 16, 0, 10), stretch(16, 24, 200, 210), stretch(24, 32, 200, 210)},
         100,
         {{0, 0, 16, 10}, {16, 200, 32, 210}}},
        {"no cost: a rectangle per part",
         {stretch(0, 8, 0, 10), stretch(8, 16, 5, 10)},
         0,
         {{0, 0, 8, 10}, {8, 5, 16, 10}}},
    };
    repaint::Cover cover;
    for (const auto& c : cases)
    {
        const auto& boxes = cover.of(c.stretches, c.cost);
        ASSERT_EQ(boxes.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const auto &got = boxes[i], &want = c.expected[i];
            EXPECT_TRUE(got.x0 == want.x0 && got.y0 == want.y0 && got.x1 == want.x1 && got.y1 == want.y1)
                << c.what << ": box " << i << " is " << got.x0 << "," << got.y0 << " .. " << got.x1 << ","
                << got.y1;
        }
    }
}
