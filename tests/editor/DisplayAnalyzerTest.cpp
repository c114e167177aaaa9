#include "DisplayTestHelpers.h"

#include <algorithm>
#include <cmath>

using namespace displaytest;

namespace
{
constexpr int kRing = EqProcessor::kAnalyzerSize;

struct DisplayAnalyzer : DisplayFixture
{
    // Writes a sine into both rings so that the newest 4096 samples before writePos are one
    // unbroken stretch of it, wrapping around the end of the ring.
    void fillSine(double hz, float amplitude, int writePos = 1000)
    {
        const double fs = processor.sampleRate.load();
        for (int i = 0; i < kRing; ++i)
        {
            const auto v =
                static_cast<float>(amplitude * std::sin(juce::MathConstants<double>::twoPi * hz * i / fs));
            const int index = (writePos - kRing + i) & (kRing - 1);
            processor.analyzerPre[(size_t)index].store(v);
            processor.analyzerPost[(size_t)index].store(v);
        }
        processor.analyzerWrite.store(writePos);
    }

    void fillSilence()
    {
        for (int i = 0; i < kRing; ++i)
        {
            processor.analyzerPre[(size_t)i].store(0.0f);
            processor.analyzerPost[(size_t)i].store(0.0f);
        }
    }

    int columnOf(double hz) const
    {
        return juce::roundToInt(display.freqToX(hz) - display.plotArea().getX());
    }

    double columnCentre(int k) const
    {
        const float x = display.plotArea().getX() + static_cast<float>(k);
        return 0.5 * (display.xToFreq(x - 0.5f) + display.xToFreq(x + 0.5f));
    }

    static double tilt(double hz) { return 4.5 * std::log2(hz / 1000.0); }

    // The highest level within a few columns of a frequency.
    float peakNear(const std::vector<float>& spectrum, double hz) const
    {
        const int k = columnOf(hz);
        return *std::max_element(spectrum.begin() + (k - 4), spectrum.begin() + (k + 5));
    }

    void settle()
    {
        for (int i = 0; i < 150; ++i)
            display.tick();
    }
};
} // namespace

TEST_F(DisplayAnalyzer, SpectraFollowTheSizeAndClearOnResize)
{
    EqDisplay unsized(processor);
    EXPECT_TRUE(unsized.getPostSpectrum().empty());
    unsized.tick(); // nothing to analyse into
    EXPECT_TRUE(unsized.getPreSpectrum().empty());

    ASSERT_EQ(display.getPreSpectrum().size(), 952u);
    fillSine(1000.0, 1.0f);
    display.tick();
    EXPECT_GT(peakNear(display.getPostSpectrum(), 1000.0), -10.0f);

    display.setSize(800, 300);
    for (const auto* spectrum : {&display.getPreSpectrum(), &display.getPostSpectrum()})
    {
        EXPECT_EQ(spectrum->size(), 752u);
        EXPECT_TRUE(std::all_of(spectrum->begin(), spectrum->end(), [](float v) { return v == -120.0f; }));
    }
}

TEST_F(DisplayAnalyzer, SilenceReadsTheFloorPlusTilt)
{
    settle();
    const auto& post = display.getPostSpectrum();
    for (const double hz : {100.0, 1000.0, 10000.0, 20.0, 5000.0})
    {
        const int k = columnOf(hz);
        EXPECT_NEAR(post[(size_t)k], -140.0 + tilt(columnCentre(k)), 1.0e-3) << hz;
        EXPECT_NEAR(display.getPreSpectrum()[(size_t)k], post[(size_t)k], 1.0e-6) << hz;
    }
    EXPECT_NEAR(post[(size_t)columnOf(100.0)], -154.95, 0.1);
    EXPECT_NEAR(post[(size_t)columnOf(10000.0)], -125.05, 0.1);
    EXPECT_NEAR(post[(size_t)columnOf(1000.0)], -140.0, 0.05);
}

TEST_F(DisplayAnalyzer, FullScaleSines)
{
    const struct
    {
        double hz, expected, below, above; // expected level and the window's allowed scalloping
    } cases[] = {
        {1000.0, 0.0, 2.0, 0.2},
        {100.0, -14.95, 2.0, 0.3},
        {10000.0, 14.95, 1.6, 0.3},
        {10007.8125, tilt(10007.8125), 0.15, 0.15}, // centred on bin 854: no scalloping
    };
    for (const auto& c : cases)
    {
        display.resized(); // a fresh start for every tone
        fillSine(c.hz, 1.0f);
        display.tick();
        const float peak = peakNear(display.getPostSpectrum(), c.hz);
        EXPECT_GE(peak, c.expected - c.below) << c.hz;
        EXPECT_LE(peak, c.expected + c.above) << c.hz;
        EXPECT_EQ(peakNear(display.getPreSpectrum(), c.hz), peak) << c.hz;
    }

    // Half the amplitude reads 6 dB lower.
    display.resized();
    fillSine(10007.8125, 0.5f);
    display.tick();
    EXPECT_NEAR(peakNear(display.getPostSpectrum(), 10007.8125), tilt(10007.8125) - 6.02, 0.15);
}

TEST_F(DisplayAnalyzer, RisesAtOnceAndFalls18PercentPerTick)
{
    fillSine(2000.0, 1.0f);
    display.tick();
    const int k = columnOf(2000.0);
    const int quiet = columnOf(200.0);
    const float loud = display.getPostSpectrum()[(size_t)k];
    EXPECT_GT(loud, -3.0f);
    // Far from the tone the window leaves next to nothing: from -120 that is a fall.
    EXPECT_LT(display.getPostSpectrum()[(size_t)quiet], -120.0f);

    fillSilence();
    const double floor = -140.0 + tilt(columnCentre(k));
    double expected = loud;
    for (int tick = 0; tick < 5; ++tick)
    {
        display.tick();
        expected += (floor - expected) * 0.18;
        EXPECT_NEAR(display.getPostSpectrum()[(size_t)k], expected, 1.0e-3) << tick;
    }

    fillSine(2000.0, 1.0f);
    display.tick();
    EXPECT_FLOAT_EQ(display.getPostSpectrum()[(size_t)k], loud);
}

TEST_F(DisplayAnalyzer, ModeChoosesWhatIsAnalysed)
{
    const struct
    {
        float mode;
        bool pre, post;
    } cases[] = {{0.0f, true, true}, {1.0f, false, true}, {2.0f, false, false}};
    for (const auto& c : cases)
    {
        display.resized();
        setPlain(processor, "analyzer", c.mode);
        fillSine(3000.0, 1.0f);
        display.tick();
        EXPECT_EQ(peakNear(display.getPreSpectrum(), 3000.0) > -10.0f, c.pre) << c.mode;
        EXPECT_EQ(peakNear(display.getPostSpectrum(), 3000.0) > -10.0f, c.post) << c.mode;
    }
}

TEST_F(DisplayAnalyzer, BinsFollowTheSampleRate)
{
    processor.sampleRate.store(96000.0);
    display.resized();
    fillSine(20000.0, 1.0f);
    display.tick();
    EXPECT_NEAR(peakNear(display.getPostSpectrum(), 20000.0), tilt(20000.0), 1.6);
}

TEST_F(DisplayAnalyzer, TickRepaintsOnlyWhereTheSpectraMoved)
{
    display.setVisible(true);
    auto* recorder = new RepaintRecorder(display);
    display.setCachedComponentImage(recorder); // the display owns it
    auto frame = [&]
    {
        const bool repainted = display.tick();
        EXPECT_EQ(repainted, !recorder->dirty.isEmpty());
        const auto area = recorder->dirty.getBounds();
        recorder->dirty.clear();
        paint(); // what a window does next
        return area;
    };

    // Once the display is shown, ticks with the spectra still below the plot repaint nothing.
    paint();
    recorder->dirty.clear();
    EXPECT_TRUE(frame().isEmpty());
    EXPECT_TRUE(frame().isEmpty());

    // A tone rises at 1 kHz only: the repaint covers its neighbourhood, not the whole plot.
    fillSine(1000.0, 0.5f);
    const auto rise = frame();
    ASSERT_FALSE(rise.isEmpty());
    const auto plot = display.plotArea().toNearestIntEdges();
    EXPECT_TRUE(plot.contains(rise)) << rise.toString();
    EXPECT_LE(rise.getX(), juce::roundToInt(display.freqToX(1000.0)));
    EXPECT_GE(rise.getRight(), juce::roundToInt(display.freqToX(1000.0)));
    EXPECT_LT(rise.getWidth(), plot.getWidth());

    // The steady tone leaves nothing to repaint; silence lets it fall, then nothing moves.
    settle();
    paint();
    EXPECT_TRUE(frame().isEmpty());
    fillSilence();
    int repaints = 0;
    for (int i = 0; i < 150; ++i)
        repaints += frame().isEmpty() ? 0 : 1;
    EXPECT_GE(repaints, 4); // falling 18 % of the gap per tick, it is below the plot in five
    EXPECT_TRUE(frame().isEmpty());

    // A parameter change repaints all of it.
    addBand(processor, 0, 0, 500.0f, 3.0f);
    EXPECT_EQ(frame(), display.getLocalBounds());
    display.setCachedComponentImage(nullptr);
}
