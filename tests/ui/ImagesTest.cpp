#include <gtest/gtest.h>

#include "TiruArt.h"
#include "ui/SkinPainting.h"

#include <cmath>

namespace
{
struct Expected
{
    const char* resource;
    art::Asset asset;
    int width, height;
    int pngColourType; // 2: RGB, 6: RGB with alpha
};

const Expected images[] = {
    {"rack_plate_png", art::Asset::rackPlate, 512, 256, 2},
    {"rack_knob_png", art::Asset::rackKnob, 320, 320, 6},
    {"button_up_png", art::Asset::buttonUp, 200, 64, 6},
    {"button_down_png", art::Asset::buttonDown, 200, 64, 6},
    {"lamp_off_png", art::Asset::lampOff, 48, 48, 6},
    {"lamp_glow_png", art::Asset::lampGlow, 48, 48, 6},
    {"recess2_png", art::Asset::recess, 320, 320, 6},
    {"screw_png", art::Asset::screw, 56, 56, 6},
};

int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

// Largest change across one column boundary of a row band, averaged over the rows.
double meanStep(const juce::Image& image, int x0, int x1)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        sum += channelDistance(image.getPixelAt(x0, y), image.getPixelAt(x1, y));
    return sum / image.getHeight();
}

double meanRowStep(const juce::Image& image, int y0, int y1)
{
    double sum = 0.0;
    for (int x = 0; x < image.getWidth(); ++x)
        sum += channelDistance(image.getPixelAt(x, y0), image.getPixelAt(x, y1));
    return sum / image.getWidth();
}

float alphaAt(const juce::Image& image, float cx, float cy, float r, float angle)
{
    return image.getPixelAt((int)(cx + r * std::cos(angle)), (int)(cy + r * std::sin(angle))).getFloatAlpha();
}
} // namespace

TEST(Images, HaveTheirSizesAndFormats)
{
    for (const auto& e : images)
    {
        SCOPED_TRACE(e.resource);
        int size = 0;
        const auto* data =
            reinterpret_cast<const unsigned char*>(TiruArt::getNamedResource(e.resource, size));
        ASSERT_NE(data, nullptr);
        ASSERT_GT(size, 33);
        EXPECT_EQ(juce::String::fromUTF8(reinterpret_cast<const char*>(data) + 12, 4), "IHDR");
        EXPECT_EQ(data[24], 8);               // bits per channel
        EXPECT_EQ(data[25], e.pngColourType); // colour type

        const auto image = art::image(e.asset);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), e.width);
        EXPECT_EQ(image.getHeight(), e.height);
        EXPECT_EQ(image.hasAlphaChannel(), e.pngColourType == 6);
    }

    int size = -1;
    EXPECT_EQ(TiruArt::getNamedResource("rack_plate", size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(Images, PlateTilesWithoutASeam)
{
    const auto plate = art::image(art::Asset::rackPlate);
    const int w = plate.getWidth(), h = plate.getHeight();

    // Across the wrap, neighbouring pixels differ no more than neighbours inside the plate.
    double inside = 0.0;
    for (int x = 0; x < w - 1; ++x)
        inside += meanStep(plate, x, x + 1);
    inside /= (w - 1);
    EXPECT_LE(meanStep(plate, w - 1, 0), 1.5 * inside + 0.5);

    double insideRows = 0.0;
    for (int y = 0; y < h - 1; ++y)
        insideRows += meanRowStep(plate, y, y + 1);
    insideRows /= (h - 1);
    EXPECT_LE(meanRowStep(plate, h - 1, 0), 1.5 * insideRows + 0.5);

    // And the plate is textured at all: brushing, not a flat fill.
    EXPECT_GT(insideRows, 1.0);
}

TEST(Images, KnobBodyHasRadius100AroundTheCentre)
{
    const auto knob = art::image(art::Asset::rackKnob);
    for (float angle = 0.0f; angle < 6.28f; angle += 0.3f)
    {
        EXPECT_EQ(alphaAt(knob, 160.0f, 160.0f, 97.0f, angle), 1.0f) << angle;
        EXPECT_LT(alphaAt(knob, 160.0f, 160.0f, 103.0f, angle), 0.9f) << angle;
    }
    EXPECT_EQ(knob.getPixelAt(2, 2).getAlpha(), 0);
    EXPECT_EQ(knob.getPixelAt(317, 317).getAlpha(), 0);
    EXPECT_LT(knob.getPixelAt(160, 160).getBrightness(), 0.5f); // a black knob
}

TEST(Images, ScrewHeadHasRadiusOneThirdOfTheWidth)
{
    const auto screw = art::image(art::Asset::screw);
    for (float angle = 0.0f; angle < 6.28f; angle += 0.4f)
    {
        EXPECT_EQ(alphaAt(screw, 28.0f, 28.0f, 17.0f, angle), 1.0f) << angle;
        EXPECT_LT(alphaAt(screw, 28.0f, 28.0f, 20.5f, angle), 0.9f) << angle;
    }
    EXPECT_EQ(screw.getPixelAt(1, 1).getAlpha(), 0);
}

TEST(Images, FramedImagesHavePlainMiddlesThatStretch)
{
    const struct
    {
        art::Asset asset;
        int inset;
    } framed[] = {{art::Asset::buttonUp, 22}, {art::Asset::buttonDown, 22}, {art::Asset::recess, 28}};

    for (const auto& f : framed)
    {
        const auto image = art::image(f.asset);
        const int w = image.getWidth(), h = image.getHeight();

        // Stretching sideways: along each row, the middle columns are one colour.
        int worst = 0;
        juce::Point<int> where;
        for (int y = 0; y < h; ++y)
            for (int x = f.inset; x < w - f.inset; ++x)
            {
                const auto a = image.getPixelAt(x, y), b = image.getPixelAt(f.inset, y);
                const int step = channelDistance(a, b) + std::abs(a.getAlpha() - b.getAlpha());
                if (step > worst)
                {
                    worst = step;
                    where = {x, y};
                }
            }
        EXPECT_LE(worst, 3) << (int)f.asset << " at " << where.x << ", " << where.y;

        // Stretching vertically: down each column the middle rows hold at most a smooth
        // gradient, nothing that a stretch would smear.
        worst = 0;
        for (int x = 0; x < w; ++x)
            for (int y = f.inset + 1; y < h - f.inset - 1; ++y)
            {
                const auto a = image.getPixelAt(x, y - 1), b = image.getPixelAt(x, y),
                           c = image.getPixelAt(x, y + 1);
                const int bend = std::abs(a.getRed() - 2 * b.getRed() + c.getRed()) +
                                 std::abs(a.getGreen() - 2 * b.getGreen() + c.getGreen()) +
                                 std::abs(a.getBlue() - 2 * b.getBlue() + c.getBlue()) +
                                 std::abs(a.getAlpha() - 2 * b.getAlpha() + c.getAlpha());
                if (bend > worst)
                {
                    worst = bend;
                    where = {x, y};
                }
            }
        EXPECT_LE(worst, 4) << (int)f.asset << " at " << where.x << ", " << where.y;

        // Opaque inside the frame, transparent at the rounded outer corners.
        EXPECT_EQ(image.getPixelAt(w / 2, h / 2).getAlpha(), 255);
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(w - 1, h - 1).getAlpha(), 0);
    }

    // The raised face is lighter than the pressed one.
    EXPECT_GT(art::image(art::Asset::buttonUp).getPixelAt(100, 24).getBrightness(),
              art::image(art::Asset::buttonDown).getPixelAt(100, 24).getBrightness());
    EXPECT_LT(art::image(art::Asset::recess).getPixelAt(160, 160).getBrightness(), 0.1f);
}

TEST(Images, LampGlowIsASoftRoundMask)
{
    const auto glow = art::image(art::Asset::lampGlow);
    EXPECT_GT(glow.getPixelAt(24, 24).getAlpha(), 240);
    EXPECT_EQ(glow.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(glow.getPixelAt(24, 0).getAlpha(), 0);
    const int halo = glow.getPixelAt(24, 24 + 15).getAlpha();
    EXPECT_GT(halo, 10);
    EXPECT_LT(halo, 200);

    const auto lens = art::image(art::Asset::lampOff);
    EXPECT_EQ(lens.getPixelAt(24, 24).getAlpha(), 255);
    EXPECT_EQ(lens.getPixelAt(1, 1).getAlpha(), 0);
}
