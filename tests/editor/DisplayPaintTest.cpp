#include "DisplayTestHelpers.h"

#include "UiKit.h"

#include <cstdlib>

using namespace displaytest;

namespace
{
int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

juce::Colour pixel(const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

using DisplayPaint = DisplayFixture;
} // namespace

TEST_F(DisplayPaint, OverallCurveIsAFlatLineAtZeroWithoutBands)
{
    const auto image = paint();
    const float y = display.dbToY(0.0); // 194: the 2 px stroke covers rows 193 and 194
    for (const float x : {150.0f, 420.0f, 777.0f})
    {
        EXPECT_LE(distance(pixel(image, {x, y - 0.5f}), ui::colours::text), 6) << x;
        EXPECT_LE(distance(pixel(image, {x, y + 0.5f}), ui::colours::text), 6) << x;
        // Well above the line lies the dark screen.
        EXPECT_GT(distance(pixel(image, {x, y - 60.0f}), ui::colours::text), 400) << x;
    }
}

TEST_F(DisplayPaint, SelectedNodeHasItsColourAndAHalo)
{
    addBand(processor, 2, 0, 1500.0f, 4.5f);
    const auto plain = paint();
    display.selectBand(2);
    const auto selected = paint();

    const auto p = display.nodePos(2);
    const auto c = equi::bandColour(2);
    for (const auto at :
         {juce::Point<float>(-6.5f, 0.0f), juce::Point<float>(6.5f, 0.0f), juce::Point<float>(0.0f, 6.0f)})
    {
        EXPECT_LE(distance(pixel(selected, p + at), c), 6) << at.toString();
        EXPECT_LE(distance(pixel(plain, p + at), c), 6) << at.toString();
    }

    // 12 px above the centre: outside the node, inside the selected node's halo, which lays
    // the band colour at alpha 0x40 over what was there before.
    const auto above = p + juce::Point<float>(0.0f, -12.0f);
    const auto before = pixel(plain, above);
    const auto halo = before.overlaidWith(c.withAlpha(static_cast<juce::uint8>(0x40)));
    EXPECT_GT(distance(before, c), 200);
    EXPECT_LE(distance(pixel(selected, above), halo), 6);
}
