/*
 * Defines the plug-in's parameter IDs, choice names, default band frequencies and value-to-text
 * formatters, and builds the processor's parameter layout from them. createLayout registers one
 * group per band slot, each holding eleven parameters whose IDs come from ids::band and the names
 * table. It then adds the eight global parameters at top level, after all sixteen groups.
 * setAsGesture and setPlainAsGesture wrap one value change in a begin/end gesture, so the host
 * records it as a single edit.
 */
#include "Parameters.h"

#include "PluginProcessor.h"

namespace ids
{
// The order must match the BandParam enum, because createLayout looks up each suffix as names[k]
// with an enum value; reordering one without the other gives parameters the wrong IDs.
const char* const names[kNumBandParams] = {"used",  "on",    "type", "freq", "gain", "q",
                                           "slope", "place", "dyn",  "thr",  "range"};

juce::String band(int index, const char* suffix)
{
    // The index is zero-based but the ID is one-based: band(15, "q") gives "b16_q".
    return "b" + juce::String(index + 1) + "_" + suffix;
}
} // namespace ids

namespace params
{
// Every default lies inside the 10 Hz to 30 kHz frequency range that createLayout gives each band.
const float defaultFreqs[ids::kNumBands] = {80.0f,    200.0f,   500.0f, 1000.0f, 2500.0f, 5000.0f,
                                            10000.0f, 120.0f,   300.0f, 700.0f,  1500.0f, 3500.0f,
                                            7000.0f,  14000.0f, 40.0f,  18000.0f};

// A choice parameter stores the index into its list, so the order of each list decides what every
// stored value means; kTypeNames has eight entries, indices 0 to 7.
const juce::StringArray kTypeNames{"Bell",     "Low Shelf", "Low Cut",   "High Shelf",
                                   "High Cut", "Notch",     "Band Pass", "Tilt"};
const juce::StringArray kSlopeNames{"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                    "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"};
const juce::StringArray kPlaceNames{"Stereo", "Left", "Right", "Mid", "Side"};
const juce::StringArray kPhaseNames{"Zero Latency", "Linear Phase"};
const juce::StringArray kAnalyzerNames{"Pre + Post", "Post", "Off"};
const juce::StringArray kCharacterNames{"Clean", "Subtle", "Warm"};

// juce::String (double, 0) writes general notation with six significant digits;
// with decimals > 0 it writes fixed-point notation.
juce::String percentText(float value, int)
{
    // Uses general notation, so 100 gives "100%" and 12.5 gives "12.5%".
    return juce::String((double)value) + "%";
}

juce::String frequencyText(float value, int)
{
    const double v = value;
    // 2500 gives "2.50 kHz" and 14000 gives "14.0 kHz"; below 100 Hz one decimal is kept (80 gives
    // "80.0 Hz"), and 100 to 999 uses general notation (500 gives "500 Hz").
    if (v >= 1000.0)
        return juce::String(v / 1000.0, v < 10000.0 ? 2 : 1) + " kHz";
    if (v < 100.0)
        return juce::String(v, 1) + " Hz";
    return juce::String(v) + " Hz";
}

juce::String signedDbText(float value, int)
{
    // The 0.04 threshold keeps a plus sign off tiny positive values that print as "0.0"; 3 gives
    // "+3.0 dB", and -0.3 gives "-0.3 dB".
    return (value > 0.04f ? "+" : "") + juce::String((double)value, 1) + " dB";
}

juce::String qText(float value, int)
{
    // Small Q values get three decimals, so 0.025 gives "0.025" and 4 gives "4.00".
    return juce::String((double)value, value < 1.0f ? 3 : 2);
}

juce::String dbText(float value, int)
{
    return juce::String((double)value, 1) + " dB";
}

void setAsGesture(juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // The begin and end calls bracket the change, so a host can treat it as one edit and record
    // automation for it.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalisedValue);
    parameter.endChangeGesture();
}

void setPlainAsGesture(juce::RangedAudioParameter& parameter, float plainValue)
{
    // convertTo0to1 maps the plain value through the parameter's range, skew included, before it
    // is set.
    setAsGesture(parameter, parameter.convertTo0to1(plainValue));
}
} // namespace params

namespace
{
using FloatAttributes = juce::AudioParameterFloatAttributes;
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::ParameterID pid(const juce::String& id)
{
    // Every parameter is given the same version hint, 1.
    return juce::ParameterID{id, 1};
}

juce::NormalisableRange<float> range(float start, float end, float interval, float skew)
{
    // The final false makes the skew one-sided: a skew below 1 gives the lower end of the range
    // more of the control's travel.
    return juce::NormalisableRange<float>(start, end, interval, skew, false);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout EqProcessor::createLayout()
{
    using namespace params;

    const auto percentAttrs = FloatAttributes().withLabel("%").withStringFromValueFunction(percentText);
    const auto hzAttrs = FloatAttributes().withLabel("Hz").withStringFromValueFunction(frequencyText);
    const auto signedDbAttrs = FloatAttributes().withLabel("dB").withStringFromValueFunction(signedDbText);
    const auto qAttrs = FloatAttributes().withStringFromValueFunction(qText);
    const auto dbAttrs = FloatAttributes().withLabel("dB").withStringFromValueFunction(dbText);

    Layout layout;

    for (int i = 0; i < ids::kNumBands; ++i)
    {
        const juce::String n(i + 1);
        const juce::String prefix = "Band " + n + " ";
        auto group = std::make_unique<juce::AudioProcessorParameterGroup>("band" + n, "Band " + n, "|");

        // The lambda captures the band index i, so id(k) builds the ID for this band and suffix k.
        auto id = [i](int k) { return pid(ids::band(i, ids::names[k])); };

        group->addChild(std::make_unique<juce::AudioParameterBool>(id(ids::kUsed), prefix + "Used", false));
        group->addChild(std::make_unique<juce::AudioParameterBool>(id(ids::kOn), prefix + "On", true));
        group->addChild(
            std::make_unique<juce::AudioParameterChoice>(id(ids::kType), prefix + "Shape", kTypeNames, 0));
        // An interval of 0 keeps the frequency continuous, and a skew of 0.2 spreads the low
        // frequencies over most of the control.
        group->addChild(std::make_unique<juce::AudioParameterFloat>(id(ids::kFreq), prefix + "Frequency",
                                                                    range(10.0f, 30000.0f, 0.0f, 0.2f),
                                                                    defaultFreqs[i], hzAttrs));
        group->addChild(std::make_unique<juce::AudioParameterFloat>(
            id(ids::kGain), prefix + "Gain", range(-30.0f, 30.0f, 0.01f, 1.0f), 0.0f, signedDbAttrs));
        group->addChild(std::make_unique<juce::AudioParameterFloat>(
            id(ids::kQ), prefix + "Q", range(0.025f, 40.0f, 0.0f, 0.25f), 1.0f, qAttrs));
        group->addChild(
            std::make_unique<juce::AudioParameterChoice>(id(ids::kSlope), prefix + "Slope", kSlopeNames, 1));
        group->addChild(
            std::make_unique<juce::AudioParameterChoice>(id(ids::kPlace), prefix + "Stereo", kPlaceNames, 0));
        group->addChild(std::make_unique<juce::AudioParameterBool>(id(ids::kDyn), prefix + "Dynamic", false));
        group->addChild(std::make_unique<juce::AudioParameterFloat>(
            id(ids::kThr), prefix + "Threshold", range(-60.0f, 0.0f, 0.1f, 1.0f), -24.0f, dbAttrs));
        group->addChild(std::make_unique<juce::AudioParameterFloat>(
            id(ids::kRange), prefix + "Range", range(-24.0f, 24.0f, 0.1f, 1.0f), -6.0f, signedDbAttrs));

        layout.add(std::move(group));
    }

    // The global parameters sit outside any group and are added after all the band groups.
    layout.add(
        std::make_unique<juce::AudioParameterChoice>(pid(ids::phase), "Phase Mode", kPhaseNames, 0),
        std::make_unique<juce::AudioParameterChoice>(pid(ids::analyzer), "Analyzer", kAnalyzerNames, 0),
        std::make_unique<juce::AudioParameterChoice>(pid(ids::character), "Character", kCharacterNames, 0),
        std::make_unique<juce::AudioParameterFloat>(pid(ids::scale), "Gain Scale",
                                                    range(0.0f, 200.0f, 0.1f, 1.0f), 100.0f, percentAttrs),
        std::make_unique<juce::AudioParameterFloat>(pid(ids::mix), "Mix", range(0.0f, 100.0f, 0.1f, 1.0f),
                                                    100.0f, percentAttrs),
        std::make_unique<juce::AudioParameterFloat>(pid(ids::output), "Output",
                                                    range(-24.0f, 24.0f, 0.1f, 1.0f), 0.0f, dbAttrs),
        std::make_unique<juce::AudioParameterBool>(pid(ids::gainMatch), "Gain Match", false),
        std::make_unique<juce::AudioParameterBool>(pid(ids::compare), "Compare (Dry)", false));

    return layout;
}
