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
