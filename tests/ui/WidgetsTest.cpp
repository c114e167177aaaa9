#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "UiKit.h"
#include "UiTestHelpers.h"
#include "ui/Widgets.h"

#include <vector>

namespace
{
// Counts the change gestures and value changes the host would see.
struct HostLog : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

float plainValue(EqProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
}

void setPlain(EqProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

std::vector<float> allValues(EqProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

const juce::StringArray analyzerLabels{"Pre + Post", "Post", "Off"};

juce::Image paintMeter(ui::LevelMeter& meter, int width, int height, float level)
{
    meter.setSize(width, height);
    meter.setLevel(level);
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    meter.paint(g);
    return image;
}
} // namespace

TEST(Knob, AttachesToItsParameter)
{
    EqProcessor processor;
    ui::Knob knob(processor.apvts, "output", "Output", ui::colours::master, true);
    auto& s = knob.slider;

    EXPECT_EQ(s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_DOUBLE_EQ(s.getMinimum(), -24.0);
    EXPECT_DOUBLE_EQ(s.getMaximum(), 24.0);
    EXPECT_EQ(s.getMouseDragSensitivity(), 220);
    EXPECT_FALSE(s.getVelocityBasedMode());
    EXPECT_NEAR(s.getRotaryParameters().startAngleRadians, 3.9269910f, 1.0e-6f);
    EXPECT_NEAR(s.getRotaryParameters().endAngleRadians, 8.6393805f, 1.0e-6f);
    EXPECT_TRUE(s.getRotaryParameters().stopAtEnd);
    EXPECT_EQ(s.findColour(juce::Slider::rotarySliderFillColourId), ui::colours::master);
    EXPECT_TRUE((bool)s.getProperties()["bipolar"]);

    s.setValue(6.0, juce::sendNotificationSync);
    EXPECT_NEAR(plainValue(processor, "output"), 6.0f, 1.0e-4f);
    setPlain(processor, "output", -12.0f);
    EXPECT_NEAR(s.getValue(), -12.0, 1.0e-4);
    EXPECT_EQ(s.getTextFromValue(s.getValue()), "-12.0 dB");
}

TEST(Knob, ReturnsToTheParameterDefault)
{
    EqProcessor processor;
    ui::Knob knob(processor.apvts, ids::band(0, "freq"), "Frequency", ui::colours::eqAccent, false);
    EXPECT_TRUE(knob.slider.isDoubleClickReturnEnabled());
    EXPECT_NEAR(knob.slider.getDoubleClickReturnValue(), 80.0, 1.0e-3);
}

TEST(Knob, UnknownParameterStillGivesAWorkingSlider)
{
    EqProcessor processor;
    const auto before = allValues(processor);

    ui::Knob knob(processor.apvts, "no_such_parameter", "Spare", ui::colours::copper, false);
    knob.setSize(70, 90);
    knob.slider.setValue(3.5);
    EXPECT_DOUBLE_EQ(knob.slider.getValue(), 3.5);
    EXPECT_FALSE(knob.slider.isDoubleClickReturnEnabled());

    ui::VarloLook look;
    knob.setLookAndFeel(&look);
    const auto image = knob.createComponentSnapshot(knob.getLocalBounds());
    knob.setLookAndFeel(nullptr);
    EXPECT_GT(image.getPixelAt(35, 45).getAlpha(), 200); // the knob body

    EXPECT_EQ(allValues(processor), before);
}

TEST(Knob, LaysOutCaptionStripKnobAndValueText)
{
    EqProcessor processor;
    ui::Knob knob(processor.apvts, "mix", "Mix", ui::colours::master, false);
    knob.setSize(80, 100);
    EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(0, 18, 80, 82));
    EXPECT_EQ(knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ(knob.slider.getTextBoxHeight(), 18);
    EXPECT_EQ(knob.slider.getTextBoxWidth(), 80);
    EXPECT_TRUE(knob.slider.isTextBoxEditable());

    knob.setSize(80, 10);
    EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(0, 10, 80, 0));
}

TEST(Segmented, HitTestClampsToTheFirstAndLastSegment)
{
    EqProcessor processor;
    ui::Segmented selector(*processor.apvts.getParameter("analyzer"), analyzerLabels, ui::colours::eqAccent);
    selector.setSize(300, 30);

    EXPECT_EQ(selector.segmentAt(-25), 0);
    EXPECT_EQ(selector.segmentAt(0), 0);
    EXPECT_EQ(selector.segmentAt(99), 0);
    EXPECT_EQ(selector.segmentAt(100), 1);
    EXPECT_EQ(selector.segmentAt(299), 2);
    EXPECT_EQ(selector.segmentAt(300), 2);
    EXPECT_EQ(selector.segmentAt(1000), 2);

    selector.mouseMove(uitest::mouseAt(selector, 250.0f, 10.0f));
    EXPECT_EQ(selector.getHover(), 2);
    selector.mouseExit(uitest::mouseAt(selector, 400.0f, 10.0f));
    EXPECT_EQ(selector.getHover(), -1);
}

TEST(Segmented, ClickSetsTheParameterInOneGestureAndNothingForTheSelectedSegment)
{
    EqProcessor processor;
    HostLog log;
    processor.addListener(&log);
    {
        ui::Segmented selector(*processor.apvts.getParameter("analyzer"), analyzerLabels,
                               ui::colours::eqAccent);
        selector.setSize(300, 30);
        std::vector<int> calls;
        selector.onChange = [&](int index) { calls.push_back(index); };

        selector.mouseDown(uitest::mouseAt(selector, 10.0f, 10.0f)); // already selected
        EXPECT_EQ(log.begins + log.ends + log.changes, 0);
        EXPECT_TRUE(calls.empty());

        selector.mouseDown(uitest::mouseAt(selector, 500.0f, 10.0f)); // right of the last segment
        EXPECT_EQ(log.begins, 1);
        EXPECT_EQ(log.ends, 1);
        EXPECT_EQ(log.changes, 1);
        EXPECT_FLOAT_EQ(plainValue(processor, "analyzer"), 2.0f);
        EXPECT_EQ(selector.getSelected(), 2);
        EXPECT_EQ(calls, std::vector<int>{2});

        selector.mouseDown(uitest::mouseAt(selector, -5.0f, 10.0f)); // left of the first
        EXPECT_FLOAT_EQ(plainValue(processor, "analyzer"), 0.0f);
        EXPECT_EQ(selector.getSelected(), 0);
    }
    processor.removeListener(&log);
}

TEST(Segmented, SelectionFollowsTheParameter)
{
    EqProcessor processor;
    setPlain(processor, "character", 2.0f);
    ui::Segmented selector(*processor.apvts.getParameter("character"), {"Clean", "Subtle", "Warm"},
                           ui::colours::creative);
    EXPECT_EQ(selector.getSelected(), 2); // pulled at construction

    std::vector<int> calls;
    selector.onChange = [&](int index) { calls.push_back(index); };
    setPlain(processor, "character", 1.0f); // as a host automation would
    EXPECT_EQ(selector.getSelected(), 1);
    EXPECT_EQ(calls, std::vector<int>{1});
}

TEST(Segmented, ChangeCallbackComesOnlyFromTheParameterSide)
{
    EqProcessor processor;
    auto& parameter = *processor.apvts.getParameter("phase");

    // A listener that can hold the parameter at its first item: the click asks for the
    // second, the parameter goes back, and the selector must end where the parameter is.
    struct Hold : juce::AudioProcessorParameter::Listener
    {
        juce::RangedAudioParameter& p;
        bool active = false;
        explicit Hold(juce::RangedAudioParameter& param)
            : p(param)
        {
        }
        void parameterValueChanged(int, float value) override
        {
            if (active && value > 0.5f)
                p.setValueNotifyingHost(0.0f);
        }
        void parameterGestureChanged(int, bool) override {}
    } hold(parameter);
    parameter.addListener(&hold);

    {
        ui::Segmented selector(parameter, {"Zero Latency", "Linear Phase"}, ui::colours::eqAccent);
        selector.setSize(200, 30);

        std::vector<std::pair<int, int>> calls; // (index passed, selection at the time)
        selector.onChange = [&](int index) { calls.emplace_back(index, selector.getSelected()); };

        selector.mouseMove(uitest::mouseAt(selector, 150.0f, 10.0f));
        EXPECT_TRUE(calls.empty());

        selector.mouseDown(uitest::mouseAt(selector, 150.0f, 10.0f));
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
        EXPECT_EQ(selector.getSelected(), 1);

        setPlain(processor, "phase", 0.0f);
        calls.clear();
        hold.active = true;
        selector.mouseDown(uitest::mouseAt(selector, 150.0f, 10.0f));
        EXPECT_FLOAT_EQ(plainValue(processor, "phase"), 0.0f);
        EXPECT_EQ(selector.getSelected(), 0);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), std::make_pair(0, 0));
    }
    parameter.removeListener(&hold);
}

TEST(Segmented, WithoutLabelsIgnoresClicksAndPaintsItsBackground)
{
    EqProcessor processor;
    HostLog log;
    processor.addListener(&log);
    {
        ui::Segmented selector(*processor.apvts.getParameter("analyzer"), {}, ui::colours::eqAccent);
        selector.setSize(120, 30);
        selector.mouseDown(uitest::mouseAt(selector, 60.0f, 10.0f));
        selector.mouseMove(uitest::mouseAt(selector, 60.0f, 10.0f));
        EXPECT_EQ(selector.getHover(), -1);
        EXPECT_EQ(log.begins + log.changes, 0);

        juce::Image image(juce::Image::ARGB, 120, 30, true);
        {
            juce::Graphics g(image);
            selector.paint(g);
        }
        EXPECT_EQ(image.getPixelAt(60, 15), juce::Colour(0xff0b0b0c));
    }
    processor.removeListener(&log);
}

TEST(LevelMeter, MinusSixLightsTheGreenSegmentsOnly)
{
    ui::LevelMeter meter;
    const int n = ui::LevelMeter::segmentCount(132.0f);
    ASSERT_EQ(n, 22);
    const auto image = paintMeter(meter, 28 + 132, 15, -6.0f);

    int litGreen = 0, unlitAmber = 0;
    for (int i = 0; i < n; ++i)
    {
        const float v = ui::LevelMeter::segmentLevel(i, n);
        const auto colour = ui::LevelMeter::segmentColour(v);
        const auto pixel = image.getPixelAt(28 + i * 6 + 3, 7);
        const bool lit = uitest::distance(pixel, colour) < 4;
        EXPECT_EQ(lit, v <= -6.0f) << "segment " << i << " at " << v << " dB";
        if (lit)
        {
            EXPECT_EQ(colour, juce::Colour(0xff9be06a));
            ++litGreen;
        }
        else
        {
            EXPECT_GT(uitest::distance(pixel, colour), 150);
            unlitAmber += colour == juce::Colour(0xffffb84d) ? 1 : 0;
        }
    }
    EXPECT_EQ(litGreen, 18);
    EXPECT_EQ(unlitAmber, 2);
}

TEST(LevelMeter, LastSegmentIsRedAndLightsAtItsOwnValue)
{
    ui::LevelMeter meter;
    const int n = 22;
    const float last = ui::LevelMeter::segmentLevel(n - 1, n);
    EXPECT_FLOAT_EQ(last, 6.0f - 33.0f / (float)n);
    EXPECT_EQ(ui::LevelMeter::segmentColour(last), juce::Colour(0xffff4b3a));
    EXPECT_EQ(ui::LevelMeter::segmentColour(-0.4f), juce::Colour(0xffff4b3a));
    EXPECT_EQ(ui::LevelMeter::segmentColour(-0.5f), juce::Colour(0xffffb84d));

    const auto below = paintMeter(meter, 160, 15, last - 0.01f);
    const auto at = paintMeter(meter, 160, 15, last);
    const int x = 28 + (n - 1) * 6 + 3;
    EXPECT_GT(uitest::distance(below.getPixelAt(x, 7), juce::Colour(0xffff4b3a)), 150);
    EXPECT_LT(uitest::distance(at.getPixelAt(x, 7), juce::Colour(0xffff4b3a)), 4);
    for (int i = 0; i < n; ++i)
        EXPECT_LT(uitest::distance(at.getPixelAt(28 + i * 6 + 3, 7),
                                   ui::LevelMeter::segmentColour(ui::LevelMeter::segmentLevel(i, n))),
                  4);
}

TEST(LevelMeter, NarrowBarStillHasEightSegments)
{
    ui::LevelMeter meter;
    EXPECT_EQ(ui::LevelMeter::segmentCount(40.0f), 8);
    EXPECT_EQ(ui::LevelMeter::segmentCount(53.0f), 8);
    EXPECT_EQ(ui::LevelMeter::segmentCount(54.0f), 9);

    const auto image = paintMeter(meter, 28 + 40, 15, 6.0f);
    int runs = 0;
    bool inside = false;
    for (int x = 28; x < 68; ++x)
    {
        const bool bright = image.getPixelAt(x, 7).getBrightness() > 0.5f;
        runs += bright && !inside ? 1 : 0;
        inside = bright;
    }
    EXPECT_EQ(runs, 8);
}
