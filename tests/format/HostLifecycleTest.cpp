// What a host does around the audio callback, through the real VST3 and LV2 bundles: restoring
// after it left stepped parameters between their steps, changing programs from its own threads,
// planning latency right after a restore, bypassing, resetting, switching the phase mode, and
// not hearing its own program change echoed back as an edit.

#include "FormatTestHost.h"

#include <atomic>
#include <cstring>
#include <map>
#include <set>

namespace
{
using namespace format_test;

// Runs the message loop for a while, as a host's idle time does.
void pumpFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class HostLifecycle : public HostedPlugin
{
protected:
    size_t indexOf(const juce::String& id) const
    {
        for (size_t i = 0; i < referenceParams.size(); ++i)
            if (referenceParams[i]->getParameterID() == id)
                return i;
        ADD_FAILURE() << "no parameter " << id;
        return 0;
    }

    // Processes one block of `input` (channels of the instance's input bus) and returns the
    // output channels.
    static juce::AudioBuffer<float> process(juce::AudioPluginInstance& instance,
                                            const juce::AudioBuffer<float>& input)
    {
        const int numIn = instance.getTotalNumInputChannels();
        const int numOut = instance.getTotalNumOutputChannels();
        const int n = input.getNumSamples();
        juce::AudioBuffer<float> io(std::max(numIn, numOut), n);
        io.clear();
        for (int ch = 0; ch < numIn; ++ch)
            io.copyFrom(ch, 0, input, std::min(ch, input.getNumChannels() - 1), 0, n);
        juce::MidiBuffer midi;
        instance.processBlock(io, midi);
        juce::AudioBuffer<float> out(numOut, n);
        for (int ch = 0; ch < numOut; ++ch)
            out.copyFrom(ch, 0, io, ch, 0, n);
        return out;
    }

    static juce::AudioBuffer<float> silence(int channels, int n)
    {
        juce::AudioBuffer<float> b(channels, n);
        b.clear();
        return b;
    }

    static juce::AudioBuffer<float> sine(int channels, int n, int start, float amp = 0.5f)
    {
        juce::AudioBuffer<float> b(channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample(ch, i,
                            amp * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 *
                                                              (start + i) / kRate)));
        return b;
    }

    static float peak(const juce::AudioBuffer<float>& b)
    {
        float m = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            m = std::max(m, b.getMagnitude(ch, 0, b.getNumSamples()));
        return m;
    }

    // Sets a parameter and lets the change reach the plug-in (LV2 takes it in its next run).
    void set(juce::AudioPluginInstance& instance, const juce::String& id, float plain)
    {
        const auto mapped = mapParameters(instance);
        const size_t i = indexOf(id);
        ASSERT_NE(mapped[i], nullptr) << id;
        setPlain(*mapped[i], i, plain);
        if (!isVst3())
            runBlocks(instance, 1);
    }
};

//==============================================================================
// A host may leave a switch at 0.64 or a choice between two items. Restoring a state must leave
// every parameter reporting exactly the value of that state, also where the step did not change.
TEST_P(HostLifecycle, RestoreAfterInBetweenValuesReportsTheRestoredValues)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);

    set(*instance, ids::band(2, "used"), 1.0f);
    set(*instance, ids::band(2, "type"), 3.0f);
    set(*instance, ids::analyzer, 1.0f);
    juce::MemoryBlock state;
    instance->getStateInformation(state);

    struct Case
    {
        juce::String id;
        float expectedPlain;
        float inBetween; // normalised, on the same step as the saved value
    };
    const Case cases[] = {{ids::band(2, "used"), 1.0f, 0.642347f},
                          {ids::band(2, "on"), 1.0f, 0.853981f},
                          {ids::band(2, "dyn"), 0.0f, 0.231f},
                          {ids::band(2, "type"), 3.0f, (3.0f + 0.2f) / 7.0f},
                          {ids::band(9, "slope"), 1.0f, (1.0f + 0.3f) / 7.0f},
                          {ids::phase, 0.0f, 0.35f},
                          {ids::analyzer, 1.0f, (1.0f + 0.35f) / 3.0f},
                          {ids::compare, 0.0f, 0.4f}};

    const auto mapped = mapParameters(*instance);
    for (const auto& c : cases)
    {
        const size_t i = indexOf(c.id);
        ASSERT_NE(mapped[i], nullptr);
        const auto& range = referenceParams[i]->getNormalisableRange();
        // LV2 carries plain values: an in-between normalised value becomes an in-between plain one.
        mapped[i]->setValueNotifyingHost(
            isVst3() ? c.inBetween
                     : (referenceParams[i]->convertFrom0to1(c.inBetween) - range.start) /
                           (range.end - range.start));
    }
    if (!isVst3())
        runBlocks(*instance, 1);

    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pumpFor(100);
    runBlocks(*instance, 1);
    for (const auto& c : cases)
    {
        const size_t i = indexOf(c.id);
        const float expected =
            isVst3() ? referenceParams[i]->convertTo0to1(c.expectedPlain) : c.expectedPlain;
        const float got = isVst3() ? mapped[i]->getValue() : plainValue(*mapped[i], i);
        EXPECT_NEAR(got, expected, 1.0e-6f) << c.id;
    }
    instance->releaseResources();
}

//==============================================================================
// Our own state inside what the host saved (VST3: the component's state, base64 inside the
// host's XML): the "value" text of each parameter child by ID, and the root's "preset" (-1 for
// none). Empty when it cannot be found.
struct SavedState
{
    std::map<juce::String, juce::String> values;
    int preset = -1;
};

SavedState ourState(const juce::MemoryBlock& hostBlock)
{
    SavedState result;
    auto head = juce::AudioProcessor::getXmlFromBinary(hostBlock.getData(), (int)hostBlock.getSize());
    if (head == nullptr || head->getChildByName("IComponent") == nullptr)
        return result;
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(head->getChildByName("IComponent")->getAllSubText()))
        return result;
    const char magic[] = {'V', 'C', '2', '!'};
    const auto* bytes = static_cast<const char*>(component.getData());
    for (size_t i = 0; i + 8 < component.getSize(); ++i)
    {
        if (std::memcmp(bytes + i, magic, 4) != 0)
            continue;
        auto xml = juce::AudioProcessor::getXmlFromBinary(bytes + i, (int)(component.getSize() - i));
        if (xml == nullptr)
            continue;
        for (auto* child : xml->getChildIterator())
            result.values[child->getStringAttribute("id")] = child->getStringAttribute("value");
        result.preset = xml->getIntAttribute("preset", -1);
        break;
    }
    return result;
}

// A host may change programs from its own thread while the plug-in's message thread saves,
// restores and takes automation; every state it saves meanwhile must hold whole settings (the
// restored ones or one program's, never half of one and half of another), and destroying the
// instance right after must neither crash nor hang.
TEST_P(HostLifecycle, ProgramsFromAnotherThreadWhileSavingThenDestruction)
{
    if (!isVst3())
        GTEST_SKIP() << "JUCE's LV2 host shares one RDF world between its calls: a second thread "
                        "would race inside the host itself";

    // What an instance saves after each program, and with none; the analyzer view, which the
    // test moves meanwhile and no program touches, is left out of the comparison.
    auto valuesOf = [](EqProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        std::map<juce::String, juce::String> values;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize()))
            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute("id") != "analyzer")
                    values[child->getStringAttribute("id")] = child->getStringAttribute("value");
        return values;
    };
    std::vector<std::map<juce::String, juce::String>> programs;
    for (int i = 0; i < kNumPrograms; ++i)
    {
        EqProcessor p;
        p.setCurrentProgram(i);
        programs.push_back(valuesOf(p));
    }
    EqProcessor fresh;
    const auto none = valuesOf(fresh);

    int saves = 0, inconsistent = 0;
    std::set<int> presetsSeen;
    for (int round = 0; round < 6; ++round)
    {
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        instance->prepareToPlay(kRate, kBlock);
        juce::MemoryBlock state;
        instance->getStateInformation(state);

        std::atomic<bool> stop{false};
        std::thread programChanges(
            [&]
            {
                for (int i = 0; !stop.load(); ++i)
                {
                    instance->setCurrentProgram(i % kNumPrograms);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        const auto mapped = mapParameters(*instance);
        auto* analyzer = mapped[indexOf("analyzer")];
        for (int i = 0; i < 60; ++i)
        {
            analyzer->setValueNotifyingHost(static_cast<float>(i % 3) / 2.0f);
            juce::MemoryBlock saved;
            instance->getStateInformation(saved);
            auto got = ourState(saved);
            got.values.erase("analyzer");
            ++saves;
            presetsSeen.insert(got.preset);
            // Whole: the restored values or one program's, never parts of two. (Which program the
            // state names is checked in-process: JUCE's VST3 host re-applies program values it
            // holds after a restore, so here the values may belong to a program the index does
            // not name.)
            bool whole = got.values == none;
            for (const auto& program : programs)
                whole = whole || got.values == program;
            inconsistent += whole ? 0 : 1;
            if (i % 5 == 0)
            {
                // JUCE's VST3 host hands every edit the plug-in reports back to it with the next
                // block, so a program's values loaded before a restore would otherwise arrive
                // after it: the host's own stale copies, not the plug-in's. They are delivered
                // first, as a host that processes between loading and restoring does.
                runBlocks(*instance, 1);
                instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            }
            runBlocks(*instance, 1);
            while (juce::dispatchNextMessageOnSystemQueue(true))
            {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stop.store(true);
        programChanges.join();
        instance->releaseResources();
        instance.reset();
    }
    EXPECT_EQ(inconsistent, 0) << "of " << saves << " saves";
    EXPECT_GT(presetsSeen.size(), 2u); // programs did change while saving
}

//==============================================================================
// A host that restores a project saved in linear phase plans its latency compensation right
// after the restore: the latency must be there before the first block.
TEST_P(HostLifecycle, LatencyFollowsARestoredPhaseModeBeforeAnyBlock)
{
    juce::MemoryBlock linearState;
    {
        auto saved = createInstance();
        ASSERT_NE(saved, nullptr);
        saved->prepareToPlay(kRate, kBlock);
        set(*saved, ids::phase, 1.0f);
        saved->getStateInformation(linearState);
        saved->releaseResources();
    }

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    ASSERT_EQ(instance->getLatencySamples(), 0);
    instance->setStateInformation(linearState.getData(), static_cast<int>(linearState.getSize()));
    // The latency reaches a VST3 host through a component restart on its message thread, an LV2
    // host through the latency port it reads after each run.
    if (isVst3())
        EXPECT_TRUE(waitUntil([&] { return instance->getLatencySamples() == 8192; }));
    else
        runBlocks(*instance, 1);
    EXPECT_EQ(instance->getLatencySamples(), 8192);

    // The very first block after the restore is already aligned with that latency: an impulse
    // comes out N samples later, and nothing before it.
    const int n = 8192 + kBlock;
    juce::AudioBuffer<float> impulse(2, n);
    impulse.clear();
    impulse.setSample(0, 0, 1.0f);
    impulse.setSample(1, 0, 1.0f);
    juce::AudioBuffer<float> out(2, n);
    for (int start = 0; start < n; start += kBlock)
    {
        juce::AudioBuffer<float> in(2, kBlock);
        for (int ch = 0; ch < 2; ++ch)
            in.copyFrom(ch, 0, impulse, ch, start, kBlock);
        auto o = process(*instance, in);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, start, o, ch, 0, kBlock);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR(out.getSample(ch, 8192), 1.0f, 1.0e-3f) << "channel " << ch;
        EXPECT_LT(out.getMagnitude(ch, 0, 8192 - 64), 1.0e-4f) << "channel " << ch;
    }
    instance->releaseResources();
}

//==============================================================================
// A VST3 host bypasses through the bypass parameter its wrapper adds. Bypassed, the output stays
// aligned with the reported latency, a mono input still feeds both outputs, and the switch is
// faded.
TEST_P(HostLifecycle, BypassKeepsLatencyLayoutAndFades)
{
    if (!isVst3())
        GTEST_SKIP() << "the LV2 bundle declares no bypass (lv2:enabled) port";

    struct Case
    {
        const char* name;
        juce::AudioChannelSet in;
        bool linear;
    };
    for (const auto& c : {Case{"stereo, linear phase", juce::AudioChannelSet::stereo(), true},
                          Case{"mono in, stereo out", juce::AudioChannelSet::mono(), false}})
    {
        SCOPED_TRACE(c.name);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(instance->setBusesLayout(makeLayout(c.in, juce::AudioChannelSet::stereo())));
        instance->prepareToPlay(kRate, kBlock);
        set(*instance, ids::phase, c.linear ? 1.0f : 0.0f);
        const int latency = c.linear ? 8192 : 0;
        ASSERT_TRUE(waitUntil([&] { return instance->getLatencySamples() == latency; }));
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE(bypass, nullptr);

        const int numIn = c.in.size();
        const int total = latency + 8 * kBlock;
        std::vector<float> input(static_cast<size_t>(total)), left, right;
        for (int i = 0; i < total; ++i)
            input[(size_t)i] =
                0.5f *
                static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 441.0 * i / kRate));

        int switchAt = -1;
        for (int start = 0; start < total; start += kBlock)
        {
            if (start >= latency + 2 * kBlock && switchAt < 0)
            {
                bypass->setValueNotifyingHost(1.0f);
                switchAt = start;
            }
            juce::AudioBuffer<float> in(numIn, kBlock);
            for (int ch = 0; ch < numIn; ++ch)
                in.copyFrom(ch, 0, input.data() + start, kBlock);
            const auto out = process(*instance, in);
            ASSERT_EQ(out.getNumChannels(), 2);
            left.insert(left.end(), out.getReadPointer(0), out.getReadPointer(0) + kBlock);
            right.insert(right.end(), out.getReadPointer(1), out.getReadPointer(1) + kBlock);
        }

        // Long after the switch the output is the input, delayed by the latency, on both sides.
        float worst = 0.0f, jump = 0.0f;
        for (int i = switchAt + 4 * kBlock; i < total; ++i)
        {
            const float expected = input[(size_t)(i - latency)];
            worst = std::max(
                {worst, std::abs(left[(size_t)i] - expected), std::abs(right[(size_t)i] - expected)});
        }
        EXPECT_LT(worst, 1.0e-4f);
        // No step anywhere: a 441 Hz sine at 0.5 moves at most 0.029 per sample.
        for (size_t i = 1; i < left.size(); ++i)
            jump = std::max({jump, std::abs(left[i] - left[i - 1]), std::abs(right[i] - right[i - 1])});
        EXPECT_LT(jump, 0.035f);
        instance->releaseResources();
    }
}

//==============================================================================
// A host resets the plug-in (the VST3 wrapper does when processing stops): whatever it heard
// before must not come out afterwards, in either phase mode.
TEST_P(HostLifecycle, ResetThenSilenceIsSilent)
{
    if (!isVst3())
        GTEST_SKIP() << "an LV2 host resets by deactivating and activating the instance";

    for (const bool linear : {false, true})
    {
        SCOPED_TRACE(linear ? "linear phase" : "zero latency");
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        instance->prepareToPlay(kRate, kBlock);
        // A narrow bell rings long after its input stops.
        set(*instance, ids::band(0, "used"), 1.0f);
        set(*instance, ids::band(0, "freq"), 997.0f);
        set(*instance, ids::band(0, "gain"), 18.0f);
        set(*instance, ids::band(0, "q"), 30.0f);
        set(*instance, ids::phase, linear ? 1.0f : 0.0f);
        waitUntil([&] { return instance->getLatencySamples() == (linear ? 8192 : 0); });
        for (int b = 0; b < 40; ++b)
            process(*instance, sine(2, kBlock, b * kBlock));

        instance->reset();
        float loudest = 0.0f;
        for (int b = 0; b < 40; ++b)
            loudest = std::max(loudest, peak(process(*instance, silence(2, kBlock))));
        EXPECT_LT(loudest, 1.0e-6f);
        instance->releaseResources();
    }
}

//==============================================================================
// Switching back to linear phase starts from silence: nothing of an earlier linear-phase session
// comes out (here heard through the dry compare path).
TEST_P(HostLifecycle, AModeSwitchReplaysNothingOld)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    set(*instance, ids::compare, 1.0f);
    set(*instance, ids::phase, 1.0f);
    for (int b = 0; b < 8; ++b)
        process(*instance, sine(2, kBlock, b * kBlock));

    set(*instance, ids::phase, 0.0f);
    for (int b = 0; b < 4; ++b)
        process(*instance, silence(2, kBlock));
    set(*instance, ids::phase, 1.0f);
    float loudest = 0.0f;
    for (int b = 0; b < 24; ++b)
        loudest = std::max(loudest, peak(process(*instance, silence(2, kBlock))));
    EXPECT_LT(loudest, 1.0e-6f);
    instance->releaseResources();
}

//==============================================================================
// When the host itself sets the program parameter, the plug-in must not send an edit of that
// parameter back: a host in a writing automation mode would record it.
TEST_P(HostLifecycle, ProgramChangeIsNotEchoedToTheHost)
{
    if (!isVst3())
        GTEST_SKIP() << "LV2 has no program parameter";

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);

    juce::AudioProcessorParameter* program = nullptr;
    for (auto* p : instance->getParameters())
        if (p->getName(100) == "Program")
            program = p;
    ASSERT_NE(program, nullptr);

    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool starting) override { gestures += starting ? 1 : 0; }
        std::atomic<int> gestures{0};
    } log;
    program->addListener(&log);

    // An echo would be sent while the program loads: once the host reads the program back, a
    // block has run and the pending messages are dispatched, any echo has reached the host.
    for (const int index : {4, 9, 0})
    {
        instance->setCurrentProgram(index);
        ASSERT_TRUE(waitUntil([&] { return instance->getCurrentProgram() == index; }));
        runBlocks(*instance, 1);
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }
    EXPECT_EQ(log.gestures.load(), 0);
    program->removeListener(&log);
    instance->releaseResources();
}

//==============================================================================
// An export (VST3's offline process mode, LV2's freewheeling port) runs faster than real time:
// where a band change lands in linear phase must not depend on how quickly the plug-in's builder
// thread works. The same render twice, once straight through and once with pauses after each
// change, is the same bit for bit, and the change is heard.
TEST_P(HostLifecycle, OfflineExportsDoNotDependOnTheMachinesSpeed)
{
    auto render = [&](bool patient)
    {
        auto instance = createInstance();
        EXPECT_NE(instance, nullptr);
        std::vector<float> out;
        if (instance == nullptr)
            return out;
        instance->setNonRealtime(true);
        instance->prepareToPlay(kRate, kBlock);
        set(*instance, ids::phase, 1.0f);
        for (int b = 0; b < 400; ++b)
        {
            if (b == 20 || b == 200)
            {
                set(*instance, ids::band(1, "used"), 1.0f);
                set(*instance, ids::band(1, "freq"), 3000.0f);
                set(*instance, ids::band(1, "gain"), b == 20 ? -9.0f : 6.0f);
                if (patient)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            const auto block = process(*instance, testSignal(2, kBlock, b * kBlock));
            out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + kBlock);
        }
        instance->releaseResources();
        return out;
    };
    const auto fast = render(false);
    const auto patient = render(true);
    ASSERT_EQ(fast.size(), patient.size());
    EXPECT_EQ(0, std::memcmp(fast.data(), patient.data(), fast.size() * sizeof(float)));

    // The last blocks are the input through the +6 dB band, N samples late: not the input alone.
    const auto input = testSignal(2, 400 * kBlock, 0);
    float diff = 0.0f;
    for (size_t i = fast.size() - 4096; i < fast.size(); ++i)
        diff = std::max(diff, std::abs(fast[i] - input.getSample(0, static_cast<int>(i) - 8192)));
    EXPECT_GT(diff, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostLifecycle, ::testing::Values(Format::vst3, Format::lv2),
                         [](const ::testing::TestParamInfo<Format>& p) { return formatName(p.param); });
} // namespace
