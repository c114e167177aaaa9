#include "TestHelpers.h"

using testing_helpers::plain;
using testing_helpers::setPlain;

TEST(ProcessorShell, IdentityMidiAndTail)
{
    EqProcessor p;
    EXPECT_EQ(p.getName(), "TIRU2 EQ");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 0.5);
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
}

TEST(ProcessorShell, ProgramsDelegateToTheBank)
{
    EqProcessor p;
    EXPECT_EQ(p.getNumPrograms(), 17);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Start: Default (flat)");
    EXPECT_EQ(p.getProgramName(1), "Vocals: Lead Clarity");
    EXPECT_EQ(p.getProgramName(16), "Mix Bus: Air & Weight");
    EXPECT_EQ(p.getProgramName(17), "");
    EXPECT_EQ(p.getProgramName(-1), "");

    const auto before = testing_helpers::save(p);
    p.setCurrentProgram(-1);
    p.setCurrentProgram(17);
    EXPECT_EQ(testing_helpers::save(p), before);

    p.setCurrentProgram(4);
    EXPECT_EQ(p.getCurrentProgram(), 4);
    EXPECT_EQ(plain(p, "b1_used"), 1.0f);

    p.changeProgramName(4, "Renamed");
    EXPECT_EQ(p.getProgramName(4), "Vocals: Telephone");
}

TEST(ProcessorShell, AcceptedBusLayouts)
{
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS in, out;
        bool accepted;
    };
    const Case cases[] = {
        {CS::mono(), CS::mono(), true},
        {CS::stereo(), CS::stereo(), true},
        {CS::mono(), CS::stereo(), true},
        {CS::stereo(), CS::mono(), false},
        {CS::create5point1(), CS::create5point1(), false},
        {CS::disabled(), CS::stereo(), false},
        {CS::stereo(), CS::disabled(), false},
        {CS::disabled(), CS::disabled(), false},
        {CS::quadraphonic(), CS::stereo(), false},
    };
    EqProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(ProcessorShell, ReadBandFollowsTheParameters)
{
    EqProcessor p;
    setPlain(p, "b7_used", 1);
    setPlain(p, "b7_on", 0);
    setPlain(p, "b7_type", 6);
    setPlain(p, "b7_freq", 3210);
    setPlain(p, "b7_gain", -4.5f);
    setPlain(p, "b7_q", 2.5f);
    setPlain(p, "b7_slope", 7);
    setPlain(p, "b7_place", 4);
    setPlain(p, "b7_dyn", 1);
    setPlain(p, "b7_thr", -30);
    setPlain(p, "b7_range", 5);
    const auto b = p.readBand(6);
    EXPECT_TRUE(b.used);
    EXPECT_FALSE(b.on);
    EXPECT_EQ(b.type, 6);
    EXPECT_NEAR(b.freq, 3210, 0.05);
    EXPECT_NEAR(b.gain, -4.5, 1e-6);
    EXPECT_NEAR(b.q, 2.5, 1e-4);
    EXPECT_EQ(b.slope, 7);
    EXPECT_EQ(b.place, 4);
    EXPECT_TRUE(b.dyn);
    EXPECT_NEAR(b.thr, -30, 1e-6);
    EXPECT_NEAR(b.range, 5, 1e-6);
    // neighbours untouched
    EXPECT_FALSE(p.readBand(5).used);
    EXPECT_FALSE(p.readBand(7).used);
}

// Channel plumbing at defaults (no band in use): what the host gets back for each layout.
struct IoCase
{
    int in, out;
};

class PassThrough : public ::testing::TestWithParam<IoCase>
{
};

TEST_P(PassThrough, DefaultsReturnTheInputWithTheOutputChannelRules)
{
    const auto c = GetParam();
    EqProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(c.in));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(c.out));
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(48000, 256);

    const int n = 300; // longer than announced
    juce::AudioBuffer<float> buf(juce::jmax(c.in, c.out), n);
    juce::Random rng(42);
    std::vector<std::vector<float>> input((size_t)c.in, std::vector<float>(n));
    for (int ch = 0; ch < c.in; ++ch)
        for (int i = 0; i < n; ++i)
            buf.setSample(ch, i, input[(size_t)ch][(size_t)i] = rng.nextFloat() - 0.5f);
    for (int ch = c.in; ch < buf.getNumChannels(); ++ch)
        buf.clear(ch, 0, n);

    juce::MidiBuffer midi;
    p.processBlock(buf, midi);

    auto in = [&](int ch, int i) { return input[(size_t)juce::jmin(ch, c.in - 1)][(size_t)i]; };
    for (int i = 0; i < n; ++i)
    {
        if (c.out == 1)
            ASSERT_FLOAT_EQ(buf.getSample(0, i), (in(0, i) + in(1, i)) * 0.5f);
        else
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_FLOAT_EQ(buf.getSample(ch, i), in(ch, i)) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PassThrough, ::testing::Values(IoCase{1, 1}, IoCase{2, 2}, IoCase{1, 2}));
