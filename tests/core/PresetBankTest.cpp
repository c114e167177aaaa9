#include "TestHelpers.h"

#include "presets/FactoryPresets.h"

using testing_helpers::allValues;
using testing_helpers::plain;
using testing_helpers::setPlain;

namespace
{
// Counts what reaches the host while a preset loads.
struct HostCounter : juce::AudioProcessorListener
{
    int changes = 0, begins = 0, ends = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

const char* const kKept[] = {"analyzer", "phase", "compare", "gain_match"};

void scramble(EqProcessor& p)
{
    juce::Random rng(7);
    for (auto* param : p.getParameters())
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost(rng.nextFloat());
        param->endChangeGesture();
    }
}
} // namespace

TEST(PresetBank, FactoryTableNamesAndValidValues)
{
    const char* names[] = {"Start: Default (flat)",   "Vocals: Lead Clarity", "Vocals: De-Box",
                           "Vocals: Warm & Close",    "Vocals: Telephone",    "BGV: BGV Tuck",
                           "Bass: Bass Weight",       "Bass: Bass Clarity",   "Guitar: Electric Guitar",
                           "Guitar: Acoustic Guitar", "Drums: Kick Punch",    "Drums: Snare Crack",
                           "Drums: Overheads",        "Keys: Piano Clarity",  "Keys: Pad Make Room",
                           "Mix Bus: Bus Polish",     "Mix Bus: Air & Weight"};
    EqProcessor p;
    ASSERT_EQ(p.bank.size(), 17);
    for (int i = 0; i < 17; ++i)
    {
        EXPECT_EQ(p.getProgramName(i), names[i]);
        const auto& preset = p.bank.getPresets()[(size_t)i];
        EXPECT_EQ(preset.values.size() % 6, 0u);
        for (const auto& v : preset.values)
        {
            auto* param = p.apvts.getParameter(v.id);
            ASSERT_NE(param, nullptr) << v.id;
            const auto& r = param->getNormalisableRange();
            EXPECT_GE(v.value, r.start) << names[i] << " " << v.id;
            EXPECT_LE(v.value, r.end) << names[i] << " " << v.id;
        }
    }
}

TEST(PresetBank, MakeNumbersBandsFromOne)
{
    const auto preset = eqpresets::make("Cat", "Name", {{2, 90, 0, 0.71f, 3}, {0, 300, -2.5f, 1.2f, 1}});
    ASSERT_EQ(preset.values.size(), 12u);
    const char* ids[] = {"b1_used", "b1_type", "b1_freq", "b1_gain", "b1_q", "b1_slope",
                         "b2_used", "b2_type", "b2_freq", "b2_gain", "b2_q", "b2_slope"};
    const float values[] = {1, 2, 90, 0, 0.71f, 3, 1, 0, 300, -2.5f, 1.2f, 1};
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(preset.values[i].id, ids[i]);
        EXPECT_EQ(preset.values[i].value, values[i]);
    }
}

TEST(PresetBank, TelephoneSetsItsBandsAndResetsEverythingElse)
{
    EqProcessor p;
    scramble(p);
    const float kept[] = {plain(p, "analyzer"), plain(p, "phase"), plain(p, "compare"),
                          plain(p, "gain_match")};

    p.bank.load(4);

    struct Expect
    {
        const char* id;
        float value;
    };
    const Expect expected[] = {
        {"b1_used", 1},    {"b1_type", 2},  {"b1_freq", 500},    {"b1_slope", 3},  {"b1_q", 0.71f},
        {"b2_used", 1},    {"b2_type", 0},  {"b2_freq", 1500},   {"b2_gain", 5},   {"b2_q", 1.2f},
        {"b3_used", 1},    {"b3_type", 4},  {"b3_freq", 3500},   {"b3_slope", 3},  {"b1_on", 1},
        {"b1_place", 0},   {"b2_dyn", 0},   {"b2_thr", -24},     {"b2_range", -6}, {"b4_used", 0},
        {"b4_freq", 1000}, {"b16_used", 0}, {"b16_freq", 18000}, {"b16_q", 1},     {"b9_slope", 1},
        {"output", 0},     {"mix", 100},    {"scale", 100},      {"character", 0},
    };
    for (const auto& e : expected)
        EXPECT_NEAR(plain(p, e.id), e.value, std::abs(e.value) * 1e-5f + 1e-5f) << e.id;

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plain(p, kKept[i]), kept[i]) << kKept[i];
    EXPECT_EQ(p.bank.current(), 4);
}

// The factory bank as the product defines it, written out band by band: shape, frequency,
// gain, Q and slope in dB/oct. Every band a preset lists is used, on, stereo and static with the
// default threshold and range; every other band is unused with all its defaults, and the
// controlled globals return to Clean, 100 % scale, 100 % mix and 0 dB output.
namespace factory
{
enum Shape
{
    Bell,
    LowShelf,
    LowCut,
    HighShelf,
    HighCut
};

struct Band
{
    Shape shape;
    float freq, gain, q;
    int slopeDb;
};

struct Preset
{
    const char* name;
    std::vector<Band> bands;
};

const Preset kBank[] = {
    {"Start: Default (flat)", {}},
    {"Vocals: Lead Clarity",
     {{LowCut, 90, 0, 0.71f, 24},
      {Bell, 300, -2.5f, 1.2f, 12},
      {Bell, 3500, 2, 0.9f, 12},
      {HighShelf, 12000, 3, 0.71f, 12}}},
    {"Vocals: De-Box", {{LowCut, 100, 0, 0.71f, 24}, {Bell, 500, -3, 1.5f, 12}, {Bell, 2000, 1.5f, 1, 12}}},
    {"Vocals: Warm & Close",
     {{LowCut, 70, 0, 0.71f, 12},
      {Bell, 180, 2, 0.9f, 12},
      {Bell, 2500, -1, 1, 12},
      {HighShelf, 10000, 1.5f, 0.71f, 12}}},
    {"Vocals: Telephone",
     {{LowCut, 500, 0, 0.71f, 24}, {Bell, 1500, 5, 1.2f, 12}, {HighCut, 3500, 0, 0.71f, 24}}},
    {"BGV: BGV Tuck",
     {{LowCut, 180, 0, 0.71f, 24}, {Bell, 2500, -2, 0.8f, 12}, {HighShelf, 10000, 2.5f, 0.71f, 12}}},
    {"Bass: Bass Weight",
     {{LowCut, 30, 0, 0.71f, 24},
      {Bell, 80, 3, 1, 12},
      {Bell, 250, -2.5f, 1.2f, 12},
      {Bell, 800, 1.5f, 1.5f, 12}}},
    {"Bass: Bass Clarity",
     {{LowCut, 35, 0, 0.71f, 24}, {Bell, 300, -3, 1, 12}, {Bell, 1500, 2.5f, 1.2f, 12}}},
    {"Guitar: Electric Guitar",
     {{LowCut, 100, 0, 0.71f, 24},
      {Bell, 400, -2, 1, 12},
      {Bell, 3000, 2, 1, 12},
      {HighCut, 12000, 0, 0.71f, 12}}},
    {"Guitar: Acoustic Guitar",
     {{LowCut, 80, 0, 0.71f, 24}, {Bell, 200, -2.5f, 1, 12}, {HighShelf, 10000, 3, 0.71f, 12}}},
    {"Drums: Kick Punch",
     {{LowCut, 30, 0, 0.71f, 24},
      {Bell, 60, 3, 1.2f, 12},
      {Bell, 400, -4, 1.5f, 12},
      {Bell, 4000, 3, 1, 12}}},
    {"Drums: Snare Crack",
     {{LowCut, 80, 0, 0.71f, 24},
      {Bell, 200, 2, 1, 12},
      {Bell, 900, -2.5f, 1.5f, 12},
      {Bell, 5000, 3, 1, 12}}},
    {"Drums: Overheads",
     {{LowCut, 150, 0, 0.71f, 24}, {Bell, 400, -2, 1, 12}, {HighShelf, 10000, 3, 0.71f, 12}}},
    {"Keys: Piano Clarity",
     {{LowCut, 50, 0, 0.71f, 12}, {Bell, 300, -2, 1, 12}, {HighShelf, 8000, 2, 0.71f, 12}}},
    {"Keys: Pad Make Room", {{LowCut, 200, 0, 0.71f, 24}, {Bell, 2500, -2.5f, 0.7f, 12}}},
    {"Mix Bus: Bus Polish",
     {{LowCut, 25, 0, 0.71f, 24},
      {LowShelf, 80, 1, 0.71f, 12},
      {Bell, 300, -1, 0.8f, 12},
      {HighShelf, 12000, 1.5f, 0.71f, 12}}},
    {"Mix Bus: Air & Weight", {{LowShelf, 60, 1.5f, 0.71f, 12}, {HighShelf, 16000, 2, 0.71f, 12}}},
};

const float kDefaultFreq[16] = {80,  200, 500,  1000, 2500, 5000,  10000, 120,
                                300, 700, 1500, 3500, 7000, 14000, 40,    18000};

float slopeIndex(int slopeDb)
{
    const int steps[] = {6, 12, 18, 24, 36, 48, 72, 96};
    return static_cast<float>(std::find(std::begin(steps), std::end(steps), slopeDb) - std::begin(steps));
}
} // namespace factory

TEST(PresetBank, EveryFactoryPresetSetsExactlyItsBands)
{
    ASSERT_EQ(std::size(factory::kBank), 17u);
    for (int index = 0; index < 17; ++index)
    {
        const auto& preset = factory::kBank[index];
        SCOPED_TRACE(preset.name);
        EqProcessor p;
        scramble(p);
        const float kept[] = {plain(p, "analyzer"), plain(p, "phase"), plain(p, "compare"),
                              plain(p, "gain_match")};
        ASSERT_EQ(p.getProgramName(index), preset.name);

        p.bank.load(index);

        ASSERT_LE(preset.bands.size(), 16u);
        for (int b = 0; b < 16; ++b)
        {
            const bool listed = b < static_cast<int>(preset.bands.size());
            const factory::Band unused{factory::Bell, factory::kDefaultFreq[b], 0, 1, 12};
            const auto& band = listed ? preset.bands[static_cast<size_t>(b)] : unused;
            const struct
            {
                const char* suffix;
                float value;
            } expected[] = {
                {"used", listed ? 1.0f : 0.0f},
                {"on", 1},
                {"type", static_cast<float>(band.shape)},
                {"freq", band.freq},
                {"gain", band.gain},
                {"q", band.q},
                {"slope", factory::slopeIndex(band.slopeDb)},
                {"place", 0},
                {"dyn", 0},
                {"thr", -24},
                {"range", -6},
            };
            for (const auto& e : expected)
            {
                const auto id = "b" + juce::String(b + 1) + "_" + e.suffix;
                EXPECT_NEAR(plain(p, id), e.value, std::abs(e.value) * 1e-5f + 1e-5f) << id;
            }
        }

        const struct
        {
            const char* id;
            float value;
        } globals[] = {{"character", 0}, {"scale", 100}, {"mix", 100}, {"output", 0}};
        for (const auto& g : globals)
            EXPECT_NEAR(plain(p, g.id), g.value, 1e-4f) << g.id;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(plain(p, kKept[i]), kept[i]) << kKept[i];
        EXPECT_EQ(p.bank.current(), index);
    }
}

TEST(PresetBank, DefaultFlatReturnsAllControlledParametersToDefaults)
{
    EqProcessor p;
    scramble(p);
    p.bank.load(0);
    for (auto* param : p.getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*>(param)->getParameterID();
        const bool kept =
            std::any_of(std::begin(kKept), std::end(kKept), [&](const char* k) { return id == k; });
        if (!kept)
        {
            EXPECT_EQ(param->getValue(), param->getDefaultValue()) << id;
        }
    }
    EXPECT_EQ(p.bank.current(), 0);
}

TEST(PresetBank, EveryControlledParameterIsNotifiedInAGesture)
{
    EqProcessor p;
    HostCounter counter;
    p.addListener(&counter);
    p.bank.load(1); // four bands, six values each, on top of the 180 resets
    p.removeListener(&counter);
    EXPECT_EQ(counter.changes, 180 + 24);
    EXPECT_EQ(counter.begins, 180 + 24);
    EXPECT_EQ(counter.ends, 180 + 24);
}

TEST(PresetBank, OutOfRangeIndicesChangeNothing)
{
    EqProcessor p;
    p.bank.load(3);
    setPlain(p, "b1_gain", 4);
    const auto before = allValues(p);
    for (int index : {-1, 17, 1000, std::numeric_limits<int>::min()})
    {
        p.bank.load(index);
        EXPECT_EQ(allValues(p), before) << index;
        EXPECT_EQ(p.bank.current(), 3) << index;
    }
}

TEST(PresetBank, ValuesSnapshotAndCurrent)
{
    EqProcessor p;
    EXPECT_EQ(p.bank.current(), -1);
    EXPECT_TRUE(p.bank.getSnapshot().empty());
    EXPECT_EQ(p.bank.values().size(), 180u);

    for (int i = 0; i < p.bank.size(); ++i)
    {
        p.bank.load(i);
        EXPECT_EQ(p.bank.values(), p.bank.getSnapshot()) << i;
    }

    p.bank.load(9);
    scramble(p);
    EXPECT_EQ(p.bank.current(), 9);
    EXPECT_NE(p.bank.values(), p.bank.getSnapshot());
}

TEST(PresetBank, KeepListGainsCompareAndGainMatchOnce)
{
    EqProcessor p;
    EXPECT_EQ(p.bank.getKeep(), juce::StringArray({"analyzer", "phase", "compare", "gain_match"}));

    presets::Bank other(p.apvts, {}, {"compare", "mix"});
    EXPECT_EQ(other.getKeep(), juce::StringArray({"compare", "mix", "gain_match"}));
    EXPECT_EQ(other.values().size(), 184u - 3u);
}
