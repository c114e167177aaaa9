// The analyzer's spectra drawn into pixels: exact coverage, the blend, and the property the
// display's partial redraws rest on (outside a column's changed rows, old and new segments draw
// the same pixels).

#include "editor/SpectrumRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    float left, right;
};

// Segments flat, between rows, on row boundaries, rising, falling and steep.
const Case kSegments[] = {
    {"flat inside a row", 10.3f, 10.3f},
    {"flat on a row boundary", 7.0f, 7.0f},
    {"rising", 5.2f, 9.7f},
    {"falling", 20.0f, 3.5f},
    {"steep", 0.5f, 40.25f},
    {"almost flat", 12.4f, 12.4005f},
    {"one row boundary to the next", 8.0f, 9.0f},
};

TEST(SpectrumRaster, CoverageIsTheExactAreaBelowTheSegment)
{
    constexpr int kRows = 48;
    for (const auto& c : kSegments)
    {
        SCOPED_TRACE(c.name);
        // The share of the column below the segment, summed over its rows, is the area below a
        // straight line: the column's height less the mean height of the line.
        double sum = 0.0;
        for (int row = 0; row < kRows; ++row)
        {
            const float share = spectrum::coverageBelow(c.left, c.right, row);
            ASSERT_GE(share, 0.0f);
            ASSERT_LE(share, 1.0f);
            sum += share;
        }
        EXPECT_NEAR(sum, kRows - 0.5 * (c.left + c.right), 2.0e-4);

        // Away from the segment the shares are exactly none and all.
        const int above = static_cast<int>(std::floor(std::min(c.left, c.right)));
        const int below = static_cast<int>(std::ceil(std::max(c.left, c.right)));
        for (int row = 0; row < above; ++row)
            EXPECT_EQ(spectrum::coverageBelow(c.left, c.right, row), 0.0f) << "row " << row;
        for (int row = below; row < kRows; ++row)
            EXPECT_EQ(spectrum::coverageBelow(c.left, c.right, row), 1.0f) << "row " << row;
    }
}

// One pixel column of a small RGB (or ARGB) image over a grey background.
struct Column
{
    static constexpr int kHeight = 64;
    bool alpha;
    std::vector<std::uint8_t> background, target, overlay;
    std::vector<float> scratch;

    explicit Column(bool withAlpha)
        : alpha(withAlpha)
        , background(static_cast<size_t>(kHeight * stride()))
        , target(background.size())
        , overlay(static_cast<size_t>(kHeight * 4), 0)
    {
        for (int y = 0; y < kHeight; ++y)
            for (int k = 0; k < stride(); ++k)
                background[static_cast<size_t>(y * stride() + k)] =
                    static_cast<std::uint8_t>(k == 3 ? 200 : 20 + y);
        // A curve crossing the column: an opaque pixel and a half-transparent one.
        const std::uint8_t opaque[4] = {10, 200, 240, 255}, half[4] = {5, 100, 120, 128};
        std::copy(opaque, opaque + 4, overlay.begin() + 30 * 4);
        std::copy(half, half + 4, overlay.begin() + 31 * 4);
    }
    int stride() const { return alpha ? 4 : 3; }
    spectrum::Pixels pixels(std::vector<std::uint8_t>& data) const
    {
        return {data.data(), 1, kHeight, stride(), stride(), 2, 1, 0, alpha ? 3 : -1};
    }
    spectrum::Overlay above;
    spectrum::Pixels overlayPixels() { return {overlay.data(), 1, kHeight, 4, 4, 2, 1, 0, 3}; }
    // Draws rows first .. last - 1 of the column with these segments, over the background, with
    // the overlay blended in as the pixels are drawn, or (withOverlay false) without it.
    void draw(spectrum::Segment pre, spectrum::Segment post, int first, int last,
              const spectrum::Style& style, bool withOverlay = true)
    {
        const spectrum::Column c{0, {first, last}, pre, post};
        above.set(overlayPixels());
        spectrum::drawColumns(pixels(background), pixels(target), withOverlay ? &above : nullptr,
                              {0, 0, 1, kHeight}, &c, 1, true, style, scratch);
    }
};

spectrum::Style style()
{
    spectrum::Style s;
    s.preAlpha = 0.05f;
    s.post = {240.0f, 160.0f, 40.0f};
    s.postAlphaTop = 0.16f;
    s.postAlphaBottom = 0.02f;
    s.line = s.post;
    s.lineAlpha = 0.35f;
    s.lineWidth = 1.0f;
    return s;
}

TEST(SpectrumRaster, BelowTheSpectraEveryLayerBlendsOverTheBackground)
{
    const auto s = style();
    Column column(false);
    // Pre at row 10, post at row 20: row 40 lies under both fills and away from the line.
    column.draw({10.0f, 10.0f}, {20.0f, 20.0f}, 0, Column::kHeight, s);
    const int row = 40;
    const float postAlpha =
        s.postAlphaTop + (s.postAlphaBottom - s.postAlphaTop) * (row + 0.5f) / Column::kHeight;
    const float bg = 20.0f + row;
    auto expected = [&](float pre, float post)
    {
        const float afterPre = bg + (pre - bg) * s.preAlpha;
        return afterPre + (post - afterPre) * postAlpha;
    };
    EXPECT_NEAR(column.target[row * 3 + 2], expected(255.0f, s.post.r), 0.51f);
    EXPECT_NEAR(column.target[row * 3 + 1], expected(255.0f, s.post.g), 0.51f);
    EXPECT_NEAR(column.target[row * 3 + 0], expected(255.0f, s.post.b), 0.51f);
    // Above both spectra the background shows as it is; the line's row is brighter than the
    // fill below it.
    EXPECT_EQ(column.target[5 * 3 + 2], column.background[5 * 3 + 2]);
    EXPECT_GT(column.target[20 * 3 + 2], column.target[22 * 3 + 2]);
}

TEST(SpectrumRaster, OverlayBlendedWhileDrawingEqualsOverlayBlendedAfter)
{
    // A redraw blends the overlay into the columns it draws; a whole new picture is drawn without
    // it and blended after. Both must come out the same to the last bit, or a redrawn column
    // would differ from its neighbours.
    for (const bool alpha : {false, true})
    {
        SCOPED_TRACE(alpha ? "ARGB" : "RGB");
        Column during(alpha), after(alpha);
        during.draw({25.0f, 33.5f}, {28.2f, 31.7f}, 0, Column::kHeight, style());
        after.draw({25.0f, 33.5f}, {28.2f, 31.7f}, 0, Column::kHeight, style(), false);
        spectrum::blendOverlay(after.overlayPixels(), after.pixels(after.target), 0, 0, 1, Column::kHeight);
        EXPECT_EQ(during.target, after.target);
        EXPECT_NE(after.target[30 * static_cast<size_t>(after.stride())],
                  after.background[30 * static_cast<size_t>(after.stride())]);
    }
}

TEST(SpectrumRaster, OutsideTheChangedRowsOldAndNewSegmentsDrawTheSamePixels)
{
    // What a partial redraw relies on: per layer, the rows from the first to the last of its old
    // and new partly covered rows hold every pixel that differs between the two.
    auto s = style();
    struct Change
    {
        std::string name;
        spectrum::Segment preWas, postWas, preNow, postNow;
    };
    std::vector<Change> cases = {
        {"both rise a little", {12.2f, 14.8f}, {18.3f, 19.1f}, {10.7f, 13.9f}, {16.0f, 18.4f}},
        {"post falls far", {8.0f, 9.0f}, {12.5f, 30.2f}, {8.0f, 9.5f}, {40.1f, 45.9f}},
        {"apart: pre high, post low", {5.5f, 6.5f}, {44.0f, 47.0f}, {6.1f, 5.2f}, {48.7f, 46.3f}},
        {"steep post crossing pre", {20.0f, 22.0f}, {2.0f, 50.0f}, {21.0f, 20.5f}, {49.0f, 3.0f}},
        {"line at the top row", {0.2f, 0.6f}, {0.1f, 0.4f}, {1.0f, 0.3f}, {0.3f, 0.2f}},
        {"on row boundaries", {10.0f, 12.0f}, {20.0f, 20.0f}, {11.0f, 12.0f}, {22.0f, 21.0f}},
        {"flat pre on a row boundary leaps up",
         {50.0f, 50.0f},
         {52.5f, 53.0f},
         {12.0f, 14.5f},
         {20.0f, 21.0f}},
    };
    // And many more, some heights on row boundaries and some half way, with the line one and
    // two pixels wide (as at twice the scale).
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> height(1.0f, 56.0f);
    auto any = [&](int k)
    {
        const float h = height(rng);
        return k % 3 == 0 ? std::round(h) : k % 3 == 1 ? std::round(h * 2.0f) / 2.0f : h;
    };
    for (int k = 0; k < 120; ++k)
        cases.push_back({"random " + std::to_string(k),
                         {any(k), any(k)},
                         {any(k), any(k)},
                         {any(k + 1), any(k + 1)},
                         {any(k + 2), any(k + 2)}});
    for (const bool alpha : {false, true})
    {
        for (const auto& c : cases)
        {
            s.lineWidth = c.name.back() % 2 == 0 ? 1.0f : 2.0f;
            SCOPED_TRACE(c.name + (alpha ? ", ARGB" : ", RGB"));
            Column was(alpha), now(alpha);
            was.draw(c.preWas, c.postWas, 0, Column::kHeight, s);
            now.draw(c.preNow, c.postNow, 0, Column::kHeight, s);

            const auto a = spectrum::partlyCovered(c.preWas, c.postWas, true, s);
            const auto b = spectrum::partlyCovered(c.preNow, c.postNow, true, s);
            // Never empty, even where a level lies flat on a row boundary: a redraw takes the
            // rows between the old and the new ones from where they are.
            EXPECT_FALSE(a.pre.empty() || a.post.empty() || b.pre.empty() || b.post.empty());
            auto inside = [](spectrum::Rows x, spectrum::Rows y, int row)
            { return row >= std::min(x.first, y.first) && row < std::max(x.last, y.last); };
            int differing = 0;
            for (int row = 0; row < Column::kHeight; ++row)
            {
                const bool same = std::equal(was.target.begin() + row * was.stride(),
                                             was.target.begin() + (row + 1) * was.stride(),
                                             now.target.begin() + row * now.stride());
                differing += same ? 0 : 1;
                const bool changed = inside(a.pre, b.pre, row) || inside(a.post, b.post, row);
                EXPECT_TRUE(changed || same) << "row " << row << " differs outside the changed rows";
            }
            EXPECT_GT(differing, 0); // the case moves something

            // Redrawing those rows of the old column with the new segments gives the new column.
            for (const auto& rows :
                 {spectrum::Rows{std::min(a.pre.first, b.pre.first), std::max(a.pre.last, b.pre.last)},
                  spectrum::Rows{std::min(a.post.first, b.post.first), std::max(a.post.last, b.post.last)}})
                was.draw(c.preNow, c.postNow, std::max(0, rows.first), std::min(Column::kHeight, rows.last),
                         s);
            EXPECT_EQ(was.target, now.target);
        }
    }
}
} // namespace

TEST(SpectrumRaster, EveryInstructionSetDrawsTheSamePixels)
{
    // The raster runs with the widest instructions the processor has; the portable build must
    // give the same bytes, or a picture would depend on the machine it was drawn on.
    constexpr int kWidth = 48, kHeight = 64;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<float> height(0.0f, static_cast<float>(kHeight));
    for (const bool alpha : {false, true})
    {
        SCOPED_TRACE(alpha ? "ARGB" : "RGB");
        const int stride = alpha ? 4 : 3;
        std::vector<std::uint8_t> background(static_cast<size_t>(kWidth * kHeight * stride));
        for (auto& b : background)
            b = static_cast<std::uint8_t>(byte(rng));
        if (alpha)
            for (size_t i = 3; i < background.size(); i += 4)
                background[i] = 255;
        // An overlay with clear, opaque and half-covering pixels (premultiplied).
        std::vector<std::uint8_t> overlay(static_cast<size_t>(kWidth * kHeight * 4), 0);
        for (size_t i = 0; i < overlay.size(); i += 4)
            if (byte(rng) < 64)
            {
                const int a = byte(rng);
                overlay[i + 3] = static_cast<std::uint8_t>(a);
                for (size_t k = 0; k < 3; ++k)
                    overlay[i + k] = static_cast<std::uint8_t>(byte(rng) * a / 255);
            }
        auto pixels = [&](std::vector<std::uint8_t>& data, int bytes, bool withAlpha) -> spectrum::Pixels
        { return {data.data(), kWidth, kHeight, kWidth * bytes, bytes, 2, 1, 0, withAlpha ? 3 : -1}; };
        spectrum::Overlay above;
        above.set(pixels(overlay, 4, true));
        std::vector<spectrum::Column> columns;
        for (int x = 0; x < kWidth; ++x)
        {
            const spectrum::Segment pre{height(rng), height(rng)}, post{height(rng), height(rng)};
            columns.push_back({x, {0, kHeight}, pre, post});
        }
        const spectrum::Plot plot{0, 0, kWidth, kHeight};
        std::vector<float> scratch;
        auto widest = background, portable = background;
        spectrum::drawColumns(pixels(background, stride, alpha), pixels(widest, stride, alpha), &above, plot,
                              columns.data(), kWidth, true, style(), scratch);
        spectrum::drawColumnsPortable(pixels(background, stride, alpha), pixels(portable, stride, alpha),
                                      &above, plot, columns.data(), kWidth, true, style(), scratch);
        EXPECT_EQ(widest, portable);
        EXPECT_NE(widest, background); // something was drawn
    }
}
