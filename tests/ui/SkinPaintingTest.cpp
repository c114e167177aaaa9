#include <gtest/gtest.h>

#include "UiKit.h"
#include "UiTestHelpers.h"
#include "ui/SkinPainting.h"

namespace
{
const juce::Colour red{0xffff0000}, blue{0xff0000ff}, yellow{0xffffff00}, green{0xff00ff00};

// 60 x 60 with a 20 px frame: red corners, blue top and bottom edges, yellow sides, green centre.
juce::Image patchImage()
{
    juce::Image image(juce::Image::ARGB, 60, 60, true);
    juce::Graphics g(image);
    g.fillAll(red);
    g.setColour(blue);
    g.fillRect(20, 0, 20, 60);
    g.setColour(yellow);
    g.fillRect(0, 20, 60, 20);
    g.setColour(green);
    g.fillRect(20, 20, 20, 20);
    return image;
}

struct Census
{
    int red = 0, blue = 0, yellow = 0, green = 0, painted = 0;
};

Census census(const juce::Image& image)
{
    Census c;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (p.getAlpha() == 0)
                continue;
            ++c.painted;
            c.red += uitest::distance(p, red) < 40 ? 1 : 0;
            c.blue += uitest::distance(p, blue) < 40 ? 1 : 0;
            c.yellow += uitest::distance(p, yellow) < 40 ? 1 : 0;
            c.green += uitest::distance(p, green) < 40 ? 1 : 0;
        }
    return c;
}

Census drawNine(juce::Rectangle<float> destination)
{
    juce::Image target(juce::Image::ARGB, 120, 80, true);
    {
        juce::Graphics g(target);
        art::nine(g, patchImage(), destination, 20);
    }
    return census(target);
}

juce::Image drawSection(juce::Rectangle<int> area, const juce::String& title, const juce::String& subtitle)
{
    juce::Image image(juce::Image::ARGB, area.getRight() + 4, area.getBottom() + 4, true);
    juce::Graphics g(image);
    ui::paintSection(g, area, title, subtitle, ui::colours::master);
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST(SkinPainting, NinePatchStretchesTheCentreAndEdges)
{
    const auto c = drawNine({10.0f, 10.0f, 100.0f, 60.0f});
    EXPECT_GT(c.green, 60 * 30);
    EXPECT_GT(c.blue, 0);
    EXPECT_GT(c.yellow, 0);
    EXPECT_GT(c.red, 4 * 8 * 8);
}

TEST(SkinPainting, NinePatchNarrowerThanTwoBordersDrawsOnlyPiecesWithPositiveSize)
{
    // Borders are 10 px on screen: a 14 px wide destination has a negative middle column.
    const auto narrow = drawNine({10.0f, 10.0f, 14.0f, 60.0f});
    EXPECT_EQ(narrow.green, 0);
    EXPECT_EQ(narrow.blue, 0);
    EXPECT_GT(narrow.red, 0);
    EXPECT_GT(narrow.yellow, 0);

    // Narrow both ways: only the corners.
    const auto corners = drawNine({10.0f, 10.0f, 14.0f, 16.0f});
    EXPECT_GT(corners.red, 0);
    EXPECT_EQ(corners.green + corners.blue + corners.yellow, 0);

    // No middle column at all: the left and right pieces still have their border width.
    const auto none = drawNine({10.0f, 10.0f, 0.0f, 60.0f});
    EXPECT_EQ(none.green + none.blue, 0);
    EXPECT_GT(none.yellow, 0);
}

TEST(SkinPainting, TileCoversTheAreaFromAnOriginAboveAndLeftOfIt)
{
    juce::Image target(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(target);
        art::tile(g, art::image(art::Asset::rackPlate), {10.0f, 10.0f, 300.0f, 50.0f}, {-7.0f, -3.0f});
    }
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const bool inside = x >= 10 && y >= 10 && y < 60;
            ASSERT_EQ(target.getPixelAt(x, y).getAlpha(), inside ? 255 : 0) << x << ", " << y;
        }
}

TEST(SkinPainting, RackSlotIsADarkSlotWithALightScrewHead)
{
    juce::Image target(juce::Image::ARGB, 40, 50, true);
    {
        juce::Graphics g(target);
        g.fillAll(juce::Colour(0xffd2bd8c));
        rackSlot(g, {20.0f, 25.0f});
    }
    EXPECT_LT(uitest::distance(target.getPixelAt(20, 15), juce::Colour(0xff060607)), 6);
    EXPECT_GT(target.getPixelAt(17, 24).getBrightness(), 0.3f); // on the screw head
    EXPECT_EQ(target.getPixelAt(3, 3), juce::Colour(0xffd2bd8c));
}

TEST(SkinPainting, SectionWithEmptyTitleDrawsOnlyItsOutline)
{
    const juce::Rectangle<int> area{2, 2, 200, 90};
    const auto image = drawSection(area, "", "Subtitle");

    int outline = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (image.getPixelAt(x, y).getAlpha() == 0)
                continue;
            const bool nearEdge = !area.reduced(4).contains(x, y) && area.expanded(1).contains(x, y);
            EXPECT_TRUE(nearEdge) << x << ", " << y;
            ++outline;
        }
    EXPECT_GT(outline, 2 * (200 + 90));

    // With a title the inside carries the marker and lettering.
    const auto titled = drawSection(area, "Master", "Subtitle");
    EXPECT_FALSE(samePixels(image, titled));
}

TEST(SkinPainting, LongTitlesGetTighterLetterSpacing)
{
    EXPECT_FLOAT_EQ(ui::sectionTitleFont("Master", 300.0f).getExtraKerningFactor(), 0.30f);
    EXPECT_FLOAT_EQ(ui::sectionTitleFont("Master Section With A Long Name", 300.0f).getExtraKerningFactor(),
                    0.08f);

    // The switch happens where the title no longer fits in the width less 50 px.
    const auto wide = ui::engraved(14.0f, true, 0.30f);
    const float needed = std::ceil(ui::textWidth(wide, "MASTER"));
    EXPECT_FLOAT_EQ(ui::sectionTitleFont("Master", needed + 50.0f).getExtraKerningFactor(), 0.30f);
    EXPECT_FLOAT_EQ(ui::sectionTitleFont("Master", needed + 49.0f).getExtraKerningFactor(), 0.08f);
}

TEST(SkinPainting, SubtitleIsLeftOutWhenItDoesNotFitBesideTheTitle)
{
    const juce::Rectangle<int> roomy{2, 2, 400, 90};
    EXPECT_FALSE(samePixels(drawSection(roomy, "Master", ""), drawSection(roomy, "Master", "Output")));

    const juce::Rectangle<int> tight{2, 2, 190, 90};
    EXPECT_TRUE(samePixels(drawSection(tight, "Master", ""), drawSection(tight, "Master", "Output stage")));
}
