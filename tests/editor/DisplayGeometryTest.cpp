#include "DisplayTestHelpers.h"

#include <cmath>

using namespace displaytest;

namespace
{
// The frequency (to the last bit) whose note number computes to exactly note + 0.5.
double halfwayFrequency(int note)
{
    const double target = note + 0.5;
    double hz = 440.0 * std::pow(2.0, (target - 69.0) / 12.0);
    for (int step = 0; step < 64; ++step)
    {
        const double n = 12.0 * std::log2(hz / 440.0) + 69.0;
        if (n == target)
            return hz;
        hz = std::nextafter(hz, n < target ? 1.0e9 : 0.0);
    }
    return 0.0;
}
} // namespace

using DisplayGeometry = DisplayFixture;

TEST_F(DisplayGeometry, PlotAndMappingsOfA1000By400Display)
{
    EXPECT_EQ(display.plotArea(), juce::Rectangle<float>(10.0f, 10.0f, 950.0f, 368.0f));
    EXPECT_EQ(display.curvePointCount(), 476);
    EXPECT_DOUBLE_EQ(display.topFrequency(), 24000.0);
    EXPECT_FLOAT_EQ(display.rangeDb(), 12.0f);

    EXPECT_NEAR(display.freqToX(1000.0), 572.1f, 0.05f);
    EXPECT_FLOAT_EQ(display.freqToX(10.0), 10.0f);
    EXPECT_NEAR(display.freqToX(24000.0), 960.0f, 1.0e-3f);
    EXPECT_NEAR(display.xToFreq(display.freqToX(1234.5)), 1234.5, 1.0e-2);

    EXPECT_FLOAT_EQ(display.dbToY(6.0), 102.0f);
    EXPECT_FLOAT_EQ(display.dbToY(0.0), 194.0f);
    EXPECT_FLOAT_EQ(display.dbToY(-12.0), 378.0f);
    EXPECT_NEAR(display.yToDb(102.0f), 6.0, 1.0e-9);
}

TEST_F(DisplayGeometry, TopFrequencyFollowsTheSampleRate)
{
    const struct
    {
        double rate, top;
    } cases[] = {{44100.0, 22050.0}, {32000.0, 16000.0}, {96000.0, 30000.0}, {192000.0, 30000.0}};
    for (const auto& c : cases)
    {
        processor.sampleRate.store(c.rate);
        EXPECT_DOUBLE_EQ(display.topFrequency(), c.top) << c.rate;
        EXPECT_NEAR(display.freqToX(c.top), 960.0f, 1.0e-3f) << c.rate;
    }
}

TEST_F(DisplayGeometry, RangeReadsTheStateProperty)
{
    const struct
    {
        juce::var stored;
        float range;
    } cases[] = {{3, 3.0f}, {6, 6.0f}, {12, 12.0f}, {30, 30.0f}, {7, 12.0f}, {0, 12.0f}, {-12, 12.0f}};
    for (const auto& c : cases)
    {
        processor.setDisplayRange(c.stored);
        EXPECT_FLOAT_EQ(display.rangeDb(), c.range) << c.stored.toString();
    }
    processor.setDisplayRange(30);
    EXPECT_FLOAT_EQ(display.dbToY(30.0), 10.0f);
}

TEST(EqText, FrequencyText)
{
    const struct
    {
        double hz;
        const char* text;
    } cases[] = {{12500.0, "12.5 kHz"}, {10000.0, "10.0 kHz"}, {30000.0, "30.0 kHz"}, {9999.0, "10.0 kHz"},
                 {2500.0, "2.50 kHz"},  {1000.0, "1.00 kHz"},  {999.99, "1.00 kHz"},  {347.25, "347 Hz"},
                 {262.434, "262 Hz"},   {250.0, "250 Hz"},     {100.0, "100 Hz"},     {99.96, "100 Hz"},
                 {31.49, "31.5 Hz"},    {50.0, "50.0 Hz"},     {10.0, "10.0 Hz"}};
    for (const auto& c : cases)
        EXPECT_EQ(equi::freqText(c.hz), c.text) << c.hz;
}

TEST(EqText, NoteText)
{
    const struct
    {
        double hz;
        const char* text;
    } cases[] = {
        {440.0, "A4"},      {261.63, "C4"},    {445.0, "A4 +20c"},  {435.0, "A4 -20c"}, {880.0, "A5"},
        {8.1757989, "C-1"}, {7.7169, "B-1"},   {4.0879, "C-2"},     {16.3516, "C0"},    {15.4339, "B-1"},
        {27.5, "A0"},       {466.1638, "A#4"}, {1000.0, "B5 +21c"}, {20.0, "D#0 +49c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(equi::noteText(c.hz), c.text) << c.hz;
}

TEST(EqText, NoteHalfwayBetweenTwoNotesGoesToTheEvenOne)
{
    const struct
    {
        int note;
        const char* text;
    } cases[] = {{69, "A#4 -50c"}, {70, "A#4 +50c"}, {-1, "C-1 -50c"}, {-2, "A#-1 +50c"}, {60, "C4 +50c"}};
    for (const auto& c : cases)
    {
        const double hz = halfwayFrequency(c.note);
        ASSERT_GT(hz, 0.0) << c.note;
        EXPECT_EQ(equi::noteText(hz), c.text) << c.note;
    }
}

TEST(EqText, BandColours)
{
    EXPECT_EQ(equi::bandColour(0), juce::Colour(0xffff7a7a));
    EXPECT_EQ(equi::bandColour(5), juce::Colour(0xff6ec8ff));
    EXPECT_EQ(equi::bandColour(15), juce::Colour(0xffffd166));
    EXPECT_EQ(equi::bandColour(16), juce::Colour(0xffffd166));
    EXPECT_EQ(equi::bandColour(-1), juce::Colour(0xffffd166));
}

TEST_F(DisplayGeometry, NodePositions)
{
    enum
    {
        Bell = 0,
        LowCut = 2,
        Notch = 5,
        Tilt = 7
    };
    const struct
    {
        int type;
        float gain, scale, range;
        float expectedDb; // where the node sits, before clamping
    } cases[] = {
        {Tilt, 12.0f, 100.0f, 12.0f, 6.0f},  {Tilt, -8.0f, 50.0f, 12.0f, -2.0f},
        {Bell, 6.0f, 100.0f, 12.0f, 6.0f},   {Bell, 6.0f, 0.0f, 12.0f, 0.0f},
        {Tilt, 12.0f, 0.0f, 12.0f, 0.0f},    {Bell, 6.0f, 200.0f, 30.0f, 12.0f},
        {LowCut, 6.0f, 100.0f, 12.0f, 0.0f}, {Notch, -9.0f, 100.0f, 12.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        processor.setDisplayRange(c.range);
        setPlain(processor, "scale", c.scale);
        addBand(processor, 3, c.type, 1000.0f, c.gain);
        const auto p = display.nodePos(3);
        EXPECT_NEAR(p.x, display.freqToX(1000.0), 1.0e-3f) << c.type;
        EXPECT_NEAR(p.y, display.dbToY(c.expectedDb), 1.0e-3f) << c.type << " " << c.gain << " " << c.scale;
    }
}

TEST_F(DisplayGeometry, NodesAreHeldInsideThePlot)
{
    processor.setDisplayRange(3);
    addBand(processor, 0, 0, 30000.0f, 12.0f);
    addBand(processor, 1, 0, 10.0f, -12.0f);
    EXPECT_FLOAT_EQ(display.nodePos(0).x, 960.0f);
    EXPECT_FLOAT_EQ(display.nodePos(0).y, 16.0f);
    EXPECT_FLOAT_EQ(display.nodePos(1).x, 10.0f);
    EXPECT_FLOAT_EQ(display.nodePos(1).y, 372.0f);
}
