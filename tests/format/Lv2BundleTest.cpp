// The built LV2 bundle's Turtle files as the post-build rewrite leaves them: each parameter
// declared with the kind a host reads from the parameters vocabulary, no port-only statement on
// a parameter, factory presets filed as such, and a rewrite that changes nothing when run again.

#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::File bundle()
{
    return juce::File(TIRU2_LV2_BUNDLE);
}

juce::String load(const char* name)
{
    return bundle().getChildFile(name).loadFileAsString();
}

// One top-level statement: from its subject line up to the blank line that ends it.
juce::String statement(const juce::String& ttl, const juce::String& subject)
{
    if (!ttl.contains(subject + "\n"))
        return {};
    return ttl.fromFirstOccurrenceOf(subject + "\n", false, false)
        .upToFirstOccurrenceOf("\n\n", false, false);
}

juce::String parameterId(juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*>(p)->getParameterID();
}

TEST(Lv2Bundle, ParametersDeclareTheirKindThroughTheirRange)
{
    const auto ttl = load("dsp.ttl");
    ASSERT_TRUE(ttl.isNotEmpty());
    EqProcessor processor;
    int bools = 0, choices = 0, floats = 0;
    for (auto* p : processor.getParameters())
    {
        const auto id = parameterId(p);
        const auto block = statement(ttl, "plug:" + id);
        ASSERT_TRUE(block.contains("a lv2:Parameter ;")) << id;
        EXPECT_TRUE(block.contains("rdfs:label \"" + p->getName(1024) + "\" ;")) << id;

        const char* range = "rdfs:range atom:Float ;";
        if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
        {
            range = "rdfs:range atom:Bool ;";
            ++bools;
        }
        else if (dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr)
        {
            range = "rdfs:range atom:Int ;";
            ++choices;
        }
        else
        {
            ++floats;
        }
        EXPECT_TRUE(block.contains(range)) << id << " is not declared with " << range;

        // Port-only vocabulary, which validators reject on a parameter.
        EXPECT_FALSE(block.contains("lv2:portProperty")) << id;
        EXPECT_FALSE(block.contains("pg:group")) << id;

        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        const auto& r = ranged->getNormalisableRange();
        EXPECT_TRUE(block.contains("lv2:minimum " + juce::String(r.start))) << id;
        EXPECT_TRUE(block.contains("lv2:maximum " + juce::String(r.end))) << id;
        EXPECT_TRUE(
            block.contains("lv2:default " + juce::String(r.convertFrom0to1(p->getDefaultValue())) + " ;"))
            << id;
    }
    // Used, On and Dynamic of 16 bands plus Gain Match and Compare; Shape, Slope and Stereo of 16
    // bands plus Phase Mode, Analyzer and Character.
    EXPECT_EQ(bools, 16 * 3 + 2);
    EXPECT_EQ(choices, 16 * 3 + 3);
    EXPECT_EQ(floats, 184 - bools - choices);

    // Nothing refers to a parameter group any more, and no group node is left behind.
    EXPECT_FALSE(ttl.contains("paramgroup_"));
    // The plug-in's doap:maintainer and doap:release need a doap:Project.
    EXPECT_TRUE(statement(ttl, "<" TIRU2_LV2_URI ">").contains("a lv2:Plugin , doap:Project ;"));
}

TEST(Lv2Bundle, PresetsAreFiledAsFactoryPresets)
{
    const auto manifest = load("manifest.ttl");
    ASSERT_TRUE(manifest.isNotEmpty());
    EqProcessor processor;
    ASSERT_EQ(processor.getNumPrograms(), 17);
    const juce::String program = TIRU2_LV2_URI ":Program";
    int found = 0;
    for (int n = 1; n <= 40; ++n)
    {
        const auto block = statement(manifest, "<" TIRU2_LV2_URI ":preset" + juce::String(n) + ">");
        if (block.isEmpty())
            continue;
        ++found;
        ASSERT_TRUE(block.contains("a pset:Preset ;")) << n;
        // The state selects program n - 1; label and comment carry that program's name.
        const int index = block.fromFirstOccurrenceOf("<" + program + "> \"", false, false).getIntValue();
        EXPECT_TRUE(block.contains("<" + program + "> \"" + juce::String(index) + "\"^^xsd:int")) << n;
        EXPECT_EQ(index, n - 1);
        const auto name = processor.getProgramName(index);
        EXPECT_TRUE(block.contains("rdfs:label \"" + name + "\" ;")) << name;
        EXPECT_TRUE(block.contains("rdfs:comment \"TIRU2 EQ factory preset: " + name + "\" ;")) << name;
    }
    EXPECT_EQ(found, 17);

    // The state property the presets use is defined, labelled and typed.
    const auto property = statement(manifest, "<" + program + ">");
    EXPECT_TRUE(property.contains("22-rdf-syntax-ns#Property>")) << property;
    EXPECT_TRUE(property.contains("rdfs:label \"")) << property;
    EXPECT_TRUE(property.contains("rdfs:range xsd:int")) << property;
}

TEST(Lv2Bundle, TheRewriteChangesNothingWhenRunAgain)
{
    const auto copy = juce::File::createTempFile("lv2");
    ASSERT_TRUE(copy.createDirectory());
    const char* files[] = {"dsp.ttl", "manifest.ttl", "ui.ttl"};
    for (const auto* name : files)
        ASSERT_TRUE(bundle().getChildFile(name).copyFileTo(copy.getChildFile(name))) << name;

    juce::ChildProcess tool;
    ASSERT_TRUE(tool.start(juce::StringArray{TIRU2_LV2_FIX_BUNDLE, copy.getFullPathName()}));
    const auto output = tool.readAllProcessOutput();
    EXPECT_EQ(tool.getExitCode(), 0u) << output;
    // Nothing is left to change on the second pass but the numbering it re-asserts.
    EXPECT_TRUE(
        output.contains(" 0 toggles typed atom:Bool, 0 choices typed atom:Int, 0 port-only statements "
                        "and 0 group nodes removed, 0 preset comments added"))
        << output;

    for (const auto* name : files)
        EXPECT_EQ(copy.getChildFile(name).loadFileAsString(), bundle().getChildFile(name).loadFileAsString())
            << name;
    copy.deleteRecursively();
}
} // namespace
