// Loads the built VST3 and LV2 bundles through JUCE's plug-in hosting classes, as a DAW does,
// and compares what the host sees with an EqProcessor created in this process.
//
// Where a format cannot carry something, the check says so and asks what the format can give:
//  - LV2 has no parameter order and no program order: JUCE's LV2 host lists the parameters
//    sorted by URI and the presets in lilv's order, so LV2 is matched by ID and by name. The
//    order the bundle declares is checked on its Turtle file.
//  - LV2 has no value-to-text for continuous parameters: the host writes the plain number.
//  - LV2 marks a parameter as enumerated only through lv2:enumeration, a port property that the
//    bundle cannot put on a patch parameter and still validate. A choice is declared as a
//    stepped integer (its item number) with its item names as scale points: JUCE's LV2 host
//    shows and takes the item number.
//  - LV2 values travel in plain units and the host normalises them linearly over the declared
//    minimum and maximum, so values are compared in plain units.
//  - VST3 has no boolean flag and LV2 no unit label for patch parameters.
//  - The LV2 bundle declares fixed stereo ports: mono layouts cannot be offered to an LV2 host.
//  - A VST3 host may deactivate any bus; the wrapper accepts that, so a disabled output cannot
//    be refused through VST3.
//  - Each wrapper adds its own bypass parameter (VST3 also a program parameter).

#include "FormatTestHost.h"

namespace
{
using namespace format_test;

//==============================================================================
TEST_P(HostedPlugin, IsFoundByNameAndCreatesAnInstance)
{
    const auto& found = Host::get().scan(GetParam());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().name, kPluginName);
    EXPECT_EQ(found.front().pluginFormatName, juce::String(formatName(GetParam())));
    EXPECT_EQ(found.front().manufacturerName, "TIRU2 Audio");
    EXPECT_FALSE(found.front().isInstrument);
    EXPECT_EQ(found.front().numInputChannels, 2);
    EXPECT_EQ(found.front().numOutputChannels, 2);
    if (isVst3())
    {
        EXPECT_EQ(found.front().category, "Fx|EQ");
    }
    else
    {
        EXPECT_EQ(found.front().fileOrIdentifier, TIRU2_LV2_URI);
    }

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), kPluginName);
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_EQ(instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(instance->getMainBusNumOutputChannels(), 2);
}

TEST_P(HostedPlugin, ParametersHaveTheProcessorsNamesAndOrder)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto& hosted = instance->getParameters();
    const auto mapped = mapParameters(*instance);

    for (size_t i = 0; i < referenceParams.size(); ++i)
    {
        ASSERT_NE(mapped[i], nullptr) << "no hosted parameter for " << referenceParams[i]->getParameterID();
        const auto& ref = *referenceParams[i];
        const auto id = ref.getParameterID();
        EXPECT_EQ(mapped[i]->getName(1024), ref.getName(1024)) << "index " << i;
        EXPECT_EQ(mapped[i]->isDiscrete(), ref.isDiscrete()) << id;
        if (ref.isDiscrete())
        {
            EXPECT_EQ(mapped[i]->getNumSteps(), ref.getNumSteps()) << id;
        }
        if (isVst3())
        {
            // VST3 carries the unit label but has no boolean flag (a bool is two steps).
            EXPECT_EQ(mapped[i]->getLabel(), ref.getLabel()) << id;
        }
        else
        {
            EXPECT_EQ(mapped[i]->isBoolean(), ref.isBoolean()) << id;
        }
    }

    if (isVst3())
    {
        // Same positions as the processor's own list, and the VST3 IDs that hosts store automation
        // under derive from the parameter IDs (hash without the sign bit).
        for (size_t i = 0; i < referenceParams.size(); ++i)
        {
            EXPECT_EQ(mapped[i]->getParameterIndex(), static_cast<int>(i));
            auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(mapped[i]);
            ASSERT_NE(withId, nullptr);
            const auto expectedId =
                static_cast<juce::uint32>(referenceParams[i]->getParameterID().hashCode()) & 0x7fffffffu;
            EXPECT_EQ(withId->getParameterID(), juce::String(expectedId))
                << referenceParams[i]->getParameterID();
        }

        // What the VST3 wrapper adds after ours: its bypass parameter and its program parameter.
        ASSERT_EQ(hosted.size(), kNumParameters + 2);
        EXPECT_EQ(instance->getBypassParameter(), hosted[kNumParameters]);
        EXPECT_EQ(hosted[kNumParameters]->getName(100), "Bypass");
        EXPECT_EQ(hosted[kNumParameters + 1]->getName(100), "Program");
    }
    else
    {
        // What the LV2 host adds: the bundle's "enabled" port, offered as the bypass parameter.
        ASSERT_EQ(hosted.size(), kNumParameters + 1);
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE(bypass, nullptr);
        EXPECT_EQ(std::count(mapped.begin(), mapped.end(), bypass), 0);
        EXPECT_EQ(std::count(hosted.begin(), hosted.end(), bypass), 1);
    }
}

TEST_P(HostedPlugin, DefaultsAndTheirTexts)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto mapped = mapParameters(*instance);

    for (size_t i = 0; i < referenceParams.size(); ++i)
    {
        ASSERT_NE(mapped[i], nullptr);
        const auto& ref = *referenceParams[i];
        const auto id = ref.getParameterID();
        const float refDefault = ref.convertFrom0to1(ref.getDefaultValue());
        const float tolerance = 1.0e-5f * std::max(1.0f, std::abs(refDefault));

        EXPECT_NEAR(plainValue(*mapped[i], i), refDefault, tolerance) << id << " current value";
        const float hostDefault =
            isVst3() ? ref.convertFrom0to1(mapped[i]->getDefaultValue())
                     : ref.getNormalisableRange().start +
                           mapped[i]->getDefaultValue() *
                               (ref.getNormalisableRange().end - ref.getNormalisableRange().start);
        EXPECT_NEAR(hostDefault, refDefault, tolerance) << id << " default";

        const auto hostText = mapped[i]->getText(mapped[i]->getValue(), 1024);
        const auto refText = ref.getText(ref.getDefaultValue(), 1024);
        if (isVst3() || ref.isBoolean())
        {
            // VST3 asks the plug-in for the text; an LV2 host writes "On"/"Off" for an atom:Bool.
            EXPECT_EQ(hostText, refText) << id;
        }
        else
        {
            // LV2 has no value-to-text for continuous parameters and choices: the host writes the
            // number (a choice's item number).
            EXPECT_NEAR(hostText.getFloatValue(), refDefault, tolerance)
                << id << " text \"" << hostText << "\"";
        }
    }
}

TEST_P(HostedPlugin, ChoiceTextsFollowTheValue)
{
    // Every item of every choice, set through the host, reads back as that item's name (LV2: its
    // number).
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    const auto mapped = mapParameters(*instance);
    for (size_t i = 0; i < referenceParams.size(); ++i)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(referenceParams[i]);
        if (choice == nullptr)
            continue;
        ASSERT_NE(mapped[i], nullptr);
        for (int item = 0; item < choice->choices.size(); ++item)
        {
            setPlain(*mapped[i], i, static_cast<float>(item));
            EXPECT_EQ(mapped[i]->getText(mapped[i]->getValue(), 1024),
                      isVst3() ? choice->choices[item] : juce::String(item))
                << choice->getParameterID() << " item " << item;
        }
    }
    instance->releaseResources();
}

TEST_P(HostedPlugin, ChoicesAreSetByItemName)
{
    // A host's menu or typed text selects an item by name (LV2: by number): the parameter takes
    // that item.
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    const auto mapped = mapParameters(*instance);
    for (size_t i = 0; i < referenceParams.size(); ++i)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(referenceParams[i]);
        if (choice == nullptr)
            continue;
        ASSERT_NE(mapped[i], nullptr);
        // From the last item down, so that every step changes the value.
        for (int item = choice->choices.size() - 1; item >= 0; --item)
        {
            const auto text = isVst3() ? choice->choices[item] : juce::String(item);
            mapped[i]->setValueNotifyingHost(mapped[i]->getValueForText(text));
            EXPECT_NEAR(plainValue(*mapped[i], i), static_cast<float>(item), 1.0e-4f)
                << choice->getParameterID() << " set to \"" << text << "\"";
        }
    }
    instance->releaseResources();
}

TEST_P(HostedPlugin, ProgramNames)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(reference.getNumPrograms(), kNumPrograms);
    EXPECT_EQ(reference.getProgramName(0), "Start: Default (flat)");
    EXPECT_EQ(reference.getProgramName(1), "Vocals: Lead Clarity");

    ASSERT_EQ(instance->getNumPrograms(), kNumPrograms);
    juce::StringArray hostNames, referenceNames;
    for (int i = 0; i < kNumPrograms; ++i)
    {
        hostNames.add(instance->getProgramName(i));
        referenceNames.add(reference.getProgramName(i));
    }

    if (isVst3())
    {
        EXPECT_EQ(hostNames.joinIntoString(" | "), referenceNames.joinIntoString(" | "));
        EXPECT_EQ(instance->getCurrentProgram(), 0);
    }
    else
    {
        // LV2 presets have no order; every program is there exactly once under its name.
        auto sortedHost = hostNames;
        auto sortedReference = referenceNames;
        sortedHost.sortNatural();
        sortedReference.sortNatural();
        EXPECT_EQ(sortedHost.joinIntoString(" | "), sortedReference.joinIntoString(" | "));
    }
}

TEST_P(HostedPlugin, SelectingAProgramLoadsIt)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);

    const int program = 4;
    const auto programName = reference.getProgramName(program);
    int hostProgram = -1;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        if (instance->getProgramName(i) == programName)
            hostProgram = i;
    ASSERT_GE(hostProgram, 0) << "no program named " << programName;
    if (isVst3())
    {
        EXPECT_EQ(hostProgram, program);
    }

    const auto defaults = plainValuesOf(reference);
    reference.setCurrentProgram(program);
    const auto loaded = plainValuesOf(reference);
    ASSERT_GT(loaded[ids::kUsed], 0.5f) << "the program leaves band 1 unused";

    instance->setCurrentProgram(hostProgram);
    settleAndExpectValues(*instance, loaded, "after program " + programName.toStdString());
    EXPECT_EQ(instance->getCurrentProgram(), hostProgram);
    const auto mapped = mapParameters(*instance);
    ASSERT_NE(mapped[ids::kUsed], nullptr);
    EXPECT_EQ(mapped[ids::kUsed]->getText(mapped[ids::kUsed]->getValue(), 100), "On");

    // Back to the flat program: every parameter at its default.
    int flat = -1;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        if (instance->getProgramName(i) == reference.getProgramName(0))
            flat = i;
    ASSERT_GE(flat, 0);
    instance->setCurrentProgram(flat);
    settleAndExpectValues(*instance, defaults, "after the flat program");
    EXPECT_EQ(instance->getCurrentProgram(), flat);
    instance->releaseResources();
}

TEST_P(HostedPlugin, StateRoundTripsThroughTheHost)
{
    auto first = createInstance();
    ASSERT_NE(first, nullptr);
    first->prepareToPlay(kRate, kBlock);
    auto mapped = mapParameters(*first);

    // One parameter of every kind, band and global, away from its default.
    const std::vector<std::pair<juce::String, float>> changes = {{ids::band(0, "used"), 1.0f},
                                                                 {ids::band(0, "type"), 3.0f},
                                                                 {ids::band(0, "freq"), 523.25f},
                                                                 {ids::band(0, "gain"), -4.5f},
                                                                 {ids::band(0, "q"), 0.71f},
                                                                 {ids::band(6, "used"), 1.0f},
                                                                 {ids::band(6, "on"), 0.0f},
                                                                 {ids::band(6, "slope"), 5.0f},
                                                                 {ids::band(6, "place"), 3.0f},
                                                                 {ids::band(15, "dyn"), 1.0f},
                                                                 {ids::band(15, "thr"), -36.5f},
                                                                 {ids::band(15, "range"), 7.5f},
                                                                 {ids::phase, 1.0f},
                                                                 {ids::character, 2.0f},
                                                                 {ids::scale, 150.0f},
                                                                 {ids::mix, 75.5f},
                                                                 {ids::output, -3.2f},
                                                                 {ids::gainMatch, 1.0f}};

    auto expected = plainValuesOf(reference);
    for (const auto& [id, plain] : changes)
    {
        size_t index = referenceParams.size();
        for (size_t i = 0; i < referenceParams.size(); ++i)
            if (referenceParams[i]->getParameterID() == id)
                index = i;
        ASSERT_LT(index, referenceParams.size()) << id;
        ASSERT_NE(mapped[index], nullptr) << id;
        ASSERT_NE(expected[index], plain) << id << " is already at that value";
        setPlain(*mapped[index], index, plain);
        expected[index] = plain;
    }
    settleAndExpectValues(*first, expected, "the first instance after the changes");

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto second = createInstance();
    ASSERT_NE(second, nullptr);
    second->prepareToPlay(kRate, kBlock);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settleAndExpectValues(*second, expected, "the restored instance");

    // The restored instance saves the same values again.
    juce::MemoryBlock again;
    second->getStateInformation(again);
    auto third = createInstance();
    ASSERT_NE(third, nullptr);
    third->prepareToPlay(kRate, kBlock);
    third->setStateInformation(again.getData(), static_cast<int>(again.getSize()));
    settleAndExpectValues(*third, expected, "an instance restored from the restored one");

    first->releaseResources();
    second->releaseResources();
    third->releaseResources();
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet in, out;
    bool processor; // the processor's own answer
    bool vst3;      // what a VST3 host is told
    bool lv2;       // what an LV2 host is told
};

// VST3: the processor's answers, except that a host may deactivate any bus and the wrapper
// accepts that (it then ignores the output), so a disabled output cannot be refused.
// LV2: the bundle declares one stereo input and one stereo output port group, so only stereo to
// stereo can be offered; a host adapts mono sources itself.
std::vector<LayoutCase> layoutCases()
{
    using S = juce::AudioChannelSet;
    return {{"mono to mono", S::mono(), S::mono(), true, true, false},
            {"stereo to stereo", S::stereo(), S::stereo(), true, true, true},
            {"mono to stereo", S::mono(), S::stereo(), true, true, false},
            {"stereo to mono", S::stereo(), S::mono(), false, false, false},
            {"5.1 to 5.1", S::create5point1(), S::create5point1(), false, false, false},
            {"stereo to disabled", S::stereo(), S::disabled(), false, true, false}};
}

TEST_P(HostedPlugin, BusLayouts)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    for (const auto& c : layoutCases())
    {
        const auto layout = makeLayout(c.in, c.out);
        EXPECT_EQ(reference.checkBusesLayoutSupported(layout), c.processor) << c.name;

        const bool expected = isVst3() ? c.vst3 : c.lv2;
        EXPECT_EQ(instance->checkBusesLayoutSupported(layout), expected) << c.name;

        const auto before = instance->getBusesLayout();
        EXPECT_EQ(instance->setBusesLayout(layout), expected) << c.name;
        if (expected)
        {
            EXPECT_EQ(instance->getBusesLayout(), layout) << c.name;
            ASSERT_TRUE(instance->setBusesLayout(before)) << c.name;
        }
        else
        {
            EXPECT_EQ(instance->getBusesLayout(), before) << c.name << " changed the layout";
        }
    }
}

TEST_P(HostedPlugin, AcceptedLayoutsPassAudioUnchanged)
{
    for (const auto& c : layoutCases())
    {
        if (!c.processor || !(isVst3() ? c.vst3 : c.lv2))
            continue;
        SCOPED_TRACE(c.name);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(instance->setBusesLayout(makeLayout(c.in, c.out)));
        instance->prepareToPlay(kRate, kBlock);
        EXPECT_EQ(instance->getLatencySamples(), 0);

        const int numIn = c.in.size();
        const int numOut = c.out.size();
        int position = 0;
        // Full blocks, then a shorter one, as hosts do at loop points.
        for (const int n : {kBlock, kBlock, kBlock, kBlock, kBlock, kBlock, 100, kBlock})
        {
            const auto input = testSignal(numIn, n, position);
            juce::AudioBuffer<float> io(std::max(numIn, numOut), n);
            io.clear();
            for (int ch = 0; ch < numIn; ++ch)
                io.copyFrom(ch, 0, input, ch, 0, n);
            juce::MidiBuffer midi;
            instance->processBlock(io, midi);

            for (int ch = 0; ch < numOut; ++ch)
            {
                // A mono input feeds both outputs.
                const int src = std::min(ch, numIn - 1);
                EXPECT_LE(maxDifference(io.getReadPointer(ch), input.getReadPointer(src), n), 1.0e-6f)
                    << "output " << ch << " of the block at " << position;
            }
            position += n;
        }
        EXPECT_EQ(instance->getLatencySamples(), 0);
        instance->releaseResources();
    }
}

TEST_P(HostedPlugin, DefaultStereoAudioPassesUnchanged)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getTotalNumInputChannels(), 2);
    ASSERT_EQ(instance->getTotalNumOutputChannels(), 2);
    instance->prepareToPlay(kRate, kBlock);
    EXPECT_EQ(instance->getLatencySamples(), 0);

    int position = 0;
    for (int block = 0; block < 8; ++block)
    {
        const auto input = testSignal(2, kBlock, position);
        // The channels differ, so a swap or a mono sum would show.
        ASSERT_GT(maxDifference(input.getReadPointer(0), input.getReadPointer(1), kBlock), 0.1f);
        juce::AudioBuffer<float> io(input);
        juce::MidiBuffer midi;
        instance->processBlock(io, midi);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE(maxDifference(io.getReadPointer(ch), input.getReadPointer(ch), kBlock), 1.0e-6f)
                << "channel " << ch << " of block " << block;
        position += kBlock;
    }
    EXPECT_EQ(instance->getLatencySamples(), 0);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(Format::vst3, Format::lv2),
                         [](const ::testing::TestParamInfo<Format>& p) { return formatName(p.param); });

//==============================================================================
TEST(ReferenceProcessor, HasTheRegistrationOrder)
{
    EqProcessor reference;
    const auto& referenceParams = reference.getParameters();
    ASSERT_EQ(referenceParams.size(), kNumParameters);
    // The table the hosted plug-ins are compared with: band b's parameter k at 11 b + k, then
    // the globals.
    for (int b = 0; b < ids::kNumBands; ++b)
        for (int k = 0; k < ids::kNumBandParams; ++k)
            EXPECT_EQ(dynamic_cast<juce::AudioProcessorParameterWithID*>(
                          referenceParams[b * ids::kNumBandParams + k])
                          ->getParameterID(),
                      ids::band(b, ids::names[k]));
    const char* globals[] = {ids::phase, ids::analyzer, ids::character, ids::scale,
                             ids::mix,   ids::output,   ids::gainMatch, ids::compare};
    for (int g = 0; g < 8; ++g)
        EXPECT_EQ(
            dynamic_cast<juce::AudioProcessorParameterWithID*>(referenceParams[176 + g])->getParameterID(),
            globals[g]);
    EXPECT_EQ(referenceParams[0]->getName(100), "Band 1 Used");
    EXPECT_EQ(referenceParams[2 * 11 + ids::kFreq]->getName(100), "Band 3 Frequency");
    EXPECT_EQ(referenceParams[175]->getName(100), "Band 16 Range");
}

//==============================================================================
// The order in which the LV2 bundle declares its parameters (patch:writable in dsp.ttl): the one
// an LV2 host that keeps the declaration order shows.
TEST(Lv2Bundle, DeclaresTheParametersInRegistrationOrder)
{
    const auto ttl = juce::File(TIRU2_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
    ASSERT_TRUE(ttl.isNotEmpty());
    const auto list =
        ttl.fromFirstOccurrenceOf("patch:writable", false, false).upToFirstOccurrenceOf(";", false, false);
    juce::StringArray declared;
    declared.addTokens(list, ", \t\r\n", "");
    declared.removeEmptyStrings();

    EqProcessor processor;
    juce::StringArray expected;
    for (auto* p : processor.getParameters())
        expected.add("plug:" + dynamic_cast<juce::AudioProcessorParameterWithID*>(p)->getParameterID());
    EXPECT_EQ(declared.joinIntoString(" "), expected.joinIntoString(" "));
}

// Each scale point of a choice carries its item's value in the unit the parameter declares
// (lv2:minimum 0 to lv2:maximum count - 1, the item index), labelled with the item's name; a
// host's menu sets that value.
TEST(Lv2Bundle, ChoiceScalePointsCarryTheItemIndex)
{
    const auto ttl = juce::File(TIRU2_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
    ASSERT_TRUE(ttl.isNotEmpty());

    EqProcessor processor;
    int checked = 0;
    for (auto* p : processor.getParameters())
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
        if (choice == nullptr)
            continue;
        const auto block = ttl.fromFirstOccurrenceOf("plug:" + choice->getParameterID() + "\n", false, false)
                               .upToFirstOccurrenceOf(" .\n", false, false);
        ASSERT_TRUE(block.contains("lv2:scalePoint")) << choice->getParameterID();
        EXPECT_TRUE(block.contains("lv2:minimum 0 ;")) << choice->getParameterID();
        EXPECT_TRUE(block.contains("lv2:maximum " + juce::String(choice->choices.size() - 1)))
            << choice->getParameterID();

        juce::StringArray labels, values;
        const auto points = block.fromFirstOccurrenceOf("lv2:scalePoint", false, false);
        for (auto rest = points.fromFirstOccurrenceOf("rdfs:label \"", false, false); rest.isNotEmpty();
             rest = rest.fromFirstOccurrenceOf("rdfs:label \"", false, false))
        {
            labels.add(rest.upToFirstOccurrenceOf("\"", false, false));
            values.add(rest.fromFirstOccurrenceOf("rdf:value ", false, false)
                           .upToFirstOccurrenceOf(" ", false, false));
        }
        juce::StringArray indices;
        for (int item = 0; item < choice->choices.size(); ++item)
            indices.add(juce::String(item));
        EXPECT_EQ(labels.joinIntoString(" | "), choice->choices.joinIntoString(" | "))
            << choice->getParameterID();
        EXPECT_EQ(values.joinIntoString(" "), indices.joinIntoString(" ")) << choice->getParameterID();
        ++checked;
    }
    // Shape, slope and stereo placement of 16 bands, then phase, analyzer and character.
    EXPECT_EQ(checked, ids::kNumBands * 3 + 3);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new HostEnvironment());
    return RUN_ALL_TESTS();
}
