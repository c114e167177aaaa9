// The plug-in host shared by the format tests: JUCE's VST3 and LV2 hosting with a private HOME,
// the message loop, and the fixture that creates hosted instances and compares their parameters
// with an EqProcessor created in this process.
#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The message loop's single step; JUCE's own plug-in wrappers declare it the same way.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace format_test
{
inline constexpr const char* kPluginName = "TIRU2 EQ";
inline constexpr int kNumParameters = 184;
inline constexpr int kNumPrograms = 17;
inline constexpr double kRate = 48000.0;
inline constexpr int kBlock = 512;

enum class Format
{
    vst3,
    lv2
};

inline std::string formatName(Format f)
{
    return f == Format::vst3 ? "VST3" : "LV2";
}

//==============================================================================
// Process-wide host: a private HOME (JUCE's LV2 host scans "~/.lv2"), the message thread, and
// the two plug-in formats.
class Host
{
public:
    static Host& get()
    {
        static Host host;
        return host;
    }

    void start()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tiru2-format-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            startError = "cannot create a temporary HOME under " + pattern;
            return;
        }
        home = pattern;
        if (const char* old = std::getenv("HOME"))
            previousHome = old;
        setenv("HOME", home.c_str(), 1);

        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        // The bundle goes where every LV2 host looks, under the private HOME, before the LV2
        // format scans its default folders: a link to the built one, so the module the host
        // loads is the built file itself (sanitizer reports name its functions from it).
        const juce::File builtLv2(TIRU2_LV2_BUNDLE);
        const auto userLv2 = juce::File(home.c_str()).getChildFile(".lv2");
        if (!userLv2.createDirectory() ||
            !builtLv2.createSymbolicLink(userLv2.getChildFile(builtLv2.getFileName()), false))
            startError = "cannot link " + builtLv2.getFullPathName().toStdString() + " into " +
                         userLv2.getFullPathName().toStdString();

        vst3 = std::make_unique<juce::VST3PluginFormat>();
        lv2 = std::make_unique<juce::LV2PluginFormat>();
    }

    void stop()
    {
        scans.clear();
        lv2.reset();
        vst3.reset();
        initialiser.reset();
        if (!home.empty())
            juce::File(home.c_str()).deleteRecursively();
        if (!previousHome.empty())
            setenv("HOME", previousHome.c_str(), 1);
    }

    juce::AudioPluginFormat& format(Format f)
    {
        if (f == Format::vst3)
            return *vst3;
        return *lv2;
    }

    // Finds the plug-in as a DAW's scanner does: VST3 from the bundle, LV2 by scanning the user's
    // LV2 folder. The first result per format is kept for the whole run.
    const std::vector<juce::PluginDescription>& scan(Format f)
    {
        auto it = scans.find(f);
        if (it != scans.end())
            return it->second;

        juce::OwnedArray<juce::PluginDescription> found;
        if (f == Format::vst3)
        {
            vst3->findAllTypesForFile(found, juce::File(TIRU2_VST3_BUNDLE).getFullPathName());
        }
        else
        {
            const juce::FileSearchPath userFolder(
                juce::File(home.c_str()).getChildFile(".lv2").getFullPathName());
            const auto identifiers = lv2->searchPathsForPlugins(userFolder, true, false);
            if (identifiers.contains(TIRU2_LV2_URI))
                lv2->findAllTypesForFile(found, TIRU2_LV2_URI);
        }
        std::vector<juce::PluginDescription> result;
        for (const auto* d : found)
            result.push_back(*d);
        return scans.emplace(f, std::move(result)).first->second;
    }

    const juce::PluginDescription* description(Format f)
    {
        const auto& found = scan(f);
        return found.size() == 1 ? &found.front() : nullptr;
    }

    std::string startError;
    std::string home;

private:
    std::string previousHome;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
    std::map<Format, std::vector<juce::PluginDescription>> scans;
};

class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Host::get().start(); }
    void TearDown() override { Host::get().stop(); }
};

// Runs the host's pending messages and gives the plug-in's own threads time, until done() or
// until two seconds have passed. Returns done().
inline bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

//==============================================================================
// Stereo test signal that differs between the channels: a sine per channel plus seeded noise.
inline juce::AudioBuffer<float> testSignal(int channels, int samples, int startSample)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(0x7172 + startSample);
    const double freqs[] = {441.0, 1234.5};
    const float amps[] = {0.5f, 0.3f};
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = buffer.getWritePointer(ch);
        for (int i = 0; i < samples; ++i)
        {
            const double t = (startSample + i) / kRate;
            const float noise = random.nextFloat() * 0.2f - 0.1f;
            d[i] = amps[ch % 2] *
                       static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * freqs[ch % 2] * t)) +
                   (ch % 2 == 0 ? noise : -0.5f * noise);
        }
    }
    return buffer;
}

inline float maxDifference(const float* a, const float* b, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

inline juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& in,
                                                    const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

inline const juce::String kLv2ParameterPrefix = juce::String(TIRU2_LV2_URI) + ":";

//==============================================================================
class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Host::get().startError, "");
        desc = Host::get().description(GetParam());
        ASSERT_NE(desc, nullptr) << formatName(GetParam()) << ": the plug-in was not found";
        for (auto* p : reference.getParameters())
            referenceParams.push_back(dynamic_cast<juce::RangedAudioParameter*>(p));
        ASSERT_EQ(static_cast<int>(referenceParams.size()), kNumParameters);
        for (auto* p : referenceParams)
            ASSERT_NE(p, nullptr);
    }

    bool isVst3() const { return GetParam() == Format::vst3; }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance =
            Host::get().format(GetParam()).createInstanceFromDescription(*desc, kRate, kBlock, error);
        EXPECT_EQ(error, "");
        return instance;
    }

    // The host's parameter for each reference parameter, in the reference (registration) order.
    // VST3 keeps the order, so it is matched by position and checked by ID; LV2 is matched by ID.
    std::vector<juce::AudioProcessorParameter*> mapParameters(juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> mapped(referenceParams.size(), nullptr);
        const auto& hosted = instance.getParameters();
        if (isVst3())
        {
            for (size_t i = 0; i < referenceParams.size() && static_cast<int>(i) < hosted.size(); ++i)
                mapped[i] = hosted[static_cast<int>(i)];
        }
        else
        {
            std::map<juce::String, juce::AudioProcessorParameter*> byId;
            for (auto* p : hosted)
                if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
                    byId[withId->getParameterID().fromFirstOccurrenceOf(kLv2ParameterPrefix, false, false)] =
                        p;
            for (size_t i = 0; i < referenceParams.size(); ++i)
            {
                const auto it = byId.find(referenceParams[i]->getParameterID());
                mapped[i] = it == byId.end() ? nullptr : it->second;
            }
        }
        return mapped;
    }

    // A hosted parameter's value in the reference parameter's plain unit.
    float plainValue(const juce::AudioProcessorParameter& hosted, size_t index) const
    {
        const auto& range = referenceParams[index]->getNormalisableRange();
        if (isVst3())
            return range.convertFrom0to1(hosted.getValue());
        return range.start + hosted.getValue() * (range.end - range.start);
    }

    // Sets a hosted parameter to a plain value, as a host's automation does.
    void setPlain(juce::AudioProcessorParameter& hosted, size_t index, float plain) const
    {
        const auto& range = referenceParams[index]->getNormalisableRange();
        const float normalised =
            isVst3() ? range.convertTo0to1(plain) : (plain - range.start) / (range.end - range.start);
        hosted.setValueNotifyingHost(normalised);
    }

    // A DAW runs audio: parameter changes reach an LV2 plug-in as events in its next run, and
    // its own changes come back to the host the same way.
    static void runBlocks(juce::AudioPluginInstance& instance, int blocks)
    {
        juce::AudioBuffer<float> buffer(std::max(2, instance.getTotalNumOutputChannels()), kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            instance.processBlock(buffer, midi);
        }
    }

    // Every hosted parameter against the reference processor, in plain units.
    void expectSameValues(juce::AudioPluginInstance& instance, const std::vector<float>& expectedPlain,
                          const std::string& what)
    {
        const auto mapped = mapParameters(instance);
        for (size_t i = 0; i < referenceParams.size(); ++i)
        {
            ASSERT_NE(mapped[i], nullptr) << referenceParams[i]->getParameterID();
            const float got = plainValue(*mapped[i], i);
            const float tolerance = 1.0e-5f * std::max(1.0f, std::abs(expectedPlain[i]));
            EXPECT_NEAR(got, expectedPlain[i], tolerance)
                << what << ": " << referenceParams[i]->getParameterID();
        }
    }

    static std::vector<float> plainValuesOf(juce::AudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            values.push_back(ranged->convertFrom0to1(ranged->getValue()));
        }
        return values;
    }

    // Waits until the hosted parameters hold expectedPlain (changes may come back to the host
    // asynchronously or with the next audio block), then checks every one of them.
    void settleAndExpectValues(juce::AudioPluginInstance& instance, const std::vector<float>& expectedPlain,
                               const std::string& what)
    {
        const auto mapped = mapParameters(instance);
        waitUntil(
            [&]
            {
                runBlocks(instance, 1);
                for (size_t i = 0; i < referenceParams.size(); ++i)
                {
                    if (mapped[i] == nullptr)
                        return true; // reported below
                    const float tolerance = 1.0e-5f * std::max(1.0f, std::abs(expectedPlain[i]));
                    if (std::abs(plainValue(*mapped[i], i) - expectedPlain[i]) > tolerance)
                        return false;
                }
                return true;
            });
        expectSameValues(instance, expectedPlain, what);
    }

    const juce::PluginDescription* desc = nullptr;
    EqProcessor reference;
    std::vector<juce::RangedAudioParameter*> referenceParams;
};
} // namespace format_test
