#include "TestHelpers.h"

using testing_helpers::plain;
using testing_helpers::setPlain;

TEST(ParameterIds, BandIdsAreOneBasedWithoutPadding)
{
    EXPECT_EQ(ids::band(0, "used"), "b1_used");
    EXPECT_EQ(ids::band(9, "q"), "b10_q");
    EXPECT_EQ(ids::band(15, "range"), "b16_range");
}

TEST(ParameterLayout, HostOrderIdsNamesAndVersionHints)
{
    EqProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 184);

    const char* words[] = {"Used",  "On",     "Shape",   "Frequency", "Gain", "Q",
                           "Slope", "Stereo", "Dynamic", "Threshold", "Range"};
    for (int b = 0; b < 16; ++b)
        for (int k = 0; k < 11; ++k)
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[b * 11 + k]);
            ASSERT_NE(param, nullptr);
            EXPECT_EQ(param->getParameterID(), ids::band(b, ids::names[k]));
            EXPECT_EQ(param->getName(100), "Band " + juce::String(b + 1) + " " + words[k]);
        }

    const char* globals[][2] = {{"phase", "Phase Mode"},
                                {"analyzer", "Analyzer"},
                                {"character", "Character"},
                                {"scale", "Gain Scale"},
                                {"mix", "Mix"},
                                {"output", "Output"},
                                {"gain_match", "Gain Match"},
                                {"compare", "Compare (Dry)"}};
    for (int g = 0; g < 8; ++g)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[176 + g]);
        EXPECT_EQ(param->getParameterID(), globals[g][0]);
        EXPECT_EQ(param->getName(100), globals[g][1]);
    }

    for (auto* param : params)
        EXPECT_EQ(param->getVersionHint(), 1) << param->getName(100);
}

TEST(ParameterLayout, SixteenBandGroupsThenUngroupedGlobals)
{
    EqProcessor p;
    const auto groups = p.getParameterTree().getSubgroups(false);
    ASSERT_EQ(groups.size(), 16);
    for (int b = 0; b < 16; ++b)
    {
        EXPECT_EQ(groups[b]->getID(), "band" + juce::String(b + 1));
        EXPECT_EQ(groups[b]->getName(), "Band " + juce::String(b + 1));
        EXPECT_EQ(groups[b]->getSeparator(), "|");
        EXPECT_EQ(groups[b]->getParameters(false).size(), 11);
    }
    EXPECT_EQ(p.getParameterTree().getParameters(false).size(), 8); // top level: the globals
}

struct RangeCase
{
    const char* id;
    float start, end, interval, skew, def;
    const char* label;
    const char* defaultText;
};

TEST(ParameterLayout, RangesDefaultsLabelsAndDefaultTexts)
{
    const RangeCase cases[] = {
        {"b1_used", 0, 1, 1, 1, 0, "", "Off"},
        {"b1_on", 0, 1, 1, 1, 1, "", "On"},
        {"b1_type", 0, 7, 1, 1, 0, "", "Bell"},
        {"b1_freq", 10, 30000, 0, 0.2f, 80, "Hz", "80.0 Hz"},
        {"b16_freq", 10, 30000, 0, 0.2f, 18000, "Hz", "18.0 kHz"},
        {"b1_gain", -30, 30, 0.01f, 1, 0, "dB", "0.0 dB"},
        {"b1_q", 0.025f, 40, 0, 0.25f, 1, "", "1.00"},
        {"b1_slope", 0, 7, 1, 1, 1, "", "12 dB/oct"},
        {"b1_place", 0, 4, 1, 1, 0, "", "Stereo"},
        {"b1_dyn", 0, 1, 1, 1, 0, "", "Off"},
        {"b1_thr", -60, 0, 0.1f, 1, -24, "dB", "-24.0 dB"},
        {"b1_range", -24, 24, 0.1f, 1, -6, "dB", "-6.0 dB"},
        {"phase", 0, 1, 1, 1, 0, "", "Zero Latency"},
        {"analyzer", 0, 2, 1, 1, 0, "", "Pre + Post"},
        {"character", 0, 2, 1, 1, 0, "", "Clean"},
        {"scale", 0, 200, 0.1f, 1, 100, "%", "100%"},
        {"mix", 0, 100, 0.1f, 1, 100, "%", "100%"},
        {"output", -24, 24, 0.1f, 1, 0, "dB", "0.0 dB"},
        {"gain_match", 0, 1, 1, 1, 0, "", "Off"},
        {"compare", 0, 1, 1, 1, 0, "", "Off"},
    };

    EqProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* param = p.apvts.getParameter(c.id);
        ASSERT_NE(param, nullptr);
        const auto& r = param->getNormalisableRange();
        EXPECT_FLOAT_EQ(r.start, c.start);
        EXPECT_FLOAT_EQ(r.end, c.end);
        EXPECT_FLOAT_EQ(r.interval, c.interval);
        EXPECT_FLOAT_EQ(r.skew, c.skew);
        EXPECT_FALSE(r.symmetricSkew);
        EXPECT_NEAR(r.convertFrom0to1(param->getDefaultValue()), c.def, std::abs(c.def) * 1e-6f + 1e-6f);
        EXPECT_EQ(param->getLabel(), c.label);
        EXPECT_EQ(param->getCurrentValueAsText(), c.defaultText);
    }
}

TEST(ParameterLayout, FreshInstanceIsFlatWithPerBandDefaultFrequencies)
{
    const float freqs[16] = {80,  200, 500,  1000, 2500, 5000,  10000, 120,
                             300, 700, 1500, 3500, 7000, 14000, 40,    18000};
    EqProcessor p;
    for (int b = 0; b < 16; ++b)
    {
        SCOPED_TRACE(b);
        const auto band = p.readBand(b);
        EXPECT_FALSE(band.used);
        EXPECT_TRUE(band.on);
        EXPECT_EQ(band.type, 0);
        EXPECT_EQ(band.slope, 1);
        EXPECT_EQ(band.place, 0);
        EXPECT_FLOAT_EQ((float)band.freq, freqs[b]);
        EXPECT_EQ(band.gain, 0.0);
        EXPECT_EQ(band.q, 1.0);
        EXPECT_FALSE(band.dyn);
        EXPECT_EQ(band.thr, -24.0);
        EXPECT_EQ(band.range, -6.0);
    }
}

TEST(ParameterLayout, ChoiceItems)
{
    EqProcessor p;
    auto items = [&](const char* id)
    { return dynamic_cast<juce::AudioParameterChoice*>(p.apvts.getParameter(id))->choices; };
    EXPECT_EQ(items("b3_type"), juce::StringArray({"Bell", "Low Shelf", "Low Cut", "High Shelf", "High Cut",
                                                   "Notch", "Band Pass", "Tilt"}));
    EXPECT_EQ(items("b3_slope"), juce::StringArray({"6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                                    "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"}));
    EXPECT_EQ(items("b3_place"), juce::StringArray({"Stereo", "Left", "Right", "Mid", "Side"}));
    EXPECT_EQ(items("phase"), juce::StringArray({"Zero Latency", "Linear Phase"}));
    EXPECT_EQ(items("analyzer"), juce::StringArray({"Pre + Post", "Post", "Off"}));
    EXPECT_EQ(items("character"), juce::StringArray({"Clean", "Subtle", "Warm"}));
}

struct TextCase
{
    juce::String (*fn)(float, int);
    float value;
    const char* text;
};

TEST(ValueText, FormattingTable)
{
    using namespace params;
    const TextCase cases[] = {
        {frequencyText, 80, "80.0 Hz"},
        {frequencyText, 99.96f, "100.0 Hz"},
        {frequencyText, 440, "440 Hz"},
        {frequencyText, 523.25f, "523.25 Hz"},
        {frequencyText, 999.99f, "999.99 Hz"},
        {frequencyText, 1000, "1.00 kHz"},
        {frequencyText, 2500, "2.50 kHz"},
        {frequencyText, 9999, "10.00 kHz"},
        {frequencyText, 10000, "10.0 kHz"},
        {frequencyText, 30000, "30.0 kHz"},
        {signedDbText, 3, "+3.0 dB"},
        {signedDbText, 0, "0.0 dB"},
        {signedDbText, -6, "-6.0 dB"},
        {signedDbText, 0.04f, "0.0 dB"},
        {signedDbText, 0.05f, "+0.1 dB"},
        {signedDbText, -0.03f, "-0.0 dB"},
        {signedDbText, 24, "+24.0 dB"},
        {qText, 0.71f, "0.710"},
        {qText, 1, "1.00"},
        {qText, 12.5f, "12.50"},
        {qText, 0.999f, "0.999"},
        {qText, 0.9999f, "1.000"},
        {qText, 40, "40.00"},
        {percentText, 100, "100%"},
        {percentText, 99.9f, "99.9%"},
        {percentText, 0, "0%"},
        {percentText, 200, "200%"},
        {percentText, 12.3f, "12.3%"},
        {dbText, -24, "-24.0 dB"},
        {dbText, 3, "3.0 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.value, 0), c.text) << c.value;
}

TEST(ValueText, ParametersUseTheirFormatter)
{
    EqProcessor p;
    setPlain(p, "b2_freq", 2500);
    setPlain(p, "b2_gain", 3);
    setPlain(p, "b2_q", 0.71f);
    setPlain(p, "b2_range", 24);
    setPlain(p, "output", 3);
    setPlain(p, "mix", 12.3f);
    EXPECT_EQ(p.apvts.getParameter("b2_freq")->getCurrentValueAsText(), "2.50 kHz");
    EXPECT_EQ(p.apvts.getParameter("b2_gain")->getCurrentValueAsText(), "+3.0 dB");
    EXPECT_EQ(p.apvts.getParameter("b2_q")->getCurrentValueAsText(), "0.710");
    EXPECT_EQ(p.apvts.getParameter("b2_range")->getCurrentValueAsText(), "+24.0 dB");
    EXPECT_EQ(p.apvts.getParameter("output")->getCurrentValueAsText(), "3.0 dB");
    EXPECT_EQ(p.apvts.getParameter("mix")->getCurrentValueAsText(), "12.3%");
}

TEST(ParameterLayout, SnappingSteps)
{
    struct Case
    {
        const char* id;
        float in, out;
    };
    const Case cases[] = {
        {"b1_gain", 1.234f, 1.23f},    {"b1_thr", -12.34f, -12.3f}, {"b1_range", 3.26f, 3.3f},
        {"output", 1.26f, 1.3f},       {"scale", 55.55f, 55.6f},    {"mix", 33.33f, 33.3f},
        {"b1_freq", 1234.5f, 1234.5f}, {"b1_q", 0.7071f, 0.7071f},
    };
    EqProcessor p;
    for (const auto& c : cases)
    {
        setPlain(p, c.id, c.in);
        EXPECT_NEAR(plain(p, c.id), c.out, std::abs(c.out) * 2e-5f + 1e-4f) << c.id;
    }
}
