#include "../HostileStates.h"
#include "TestHelpers.h"

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using testing_helpers::allValues;
using testing_helpers::plain;
using testing_helpers::save;
using testing_helpers::setPlain;

namespace
{
juce::String xmlText(const juce::MemoryBlock& mb)
{
    return juce::String::fromUTF8(static_cast<const char*>(mb.getData()) + 8, (int)mb.getSize() - 9);
}

juce::MemoryBlock envelope(const juce::String& xml, std::optional<int> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    const auto utf8 = xml.toRawUTF8();
    const auto len = (int)std::strlen(utf8);
    out.writeInt(lengthField.value_or(len));
    out.write(utf8, (size_t)len);
    out.writeByte(0);
    return out.getMemoryBlock();
}

// An envelope around raw bytes, which need not be valid UTF-8.
juce::MemoryBlock envelopeOfBytes(const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt((int)bytes.size());
    out.write(bytes.data(), bytes.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

juce::MemoryBlock loadFixture(const char* name)
{
    juce::MemoryBlock mb;
    juce::File(TIRU2_TEST_DATA_DIR).getChildFile(name).loadFileAsData(mb);
    return mb;
}

void restore(EqProcessor& p, const juce::MemoryBlock& mb)
{
    p.setStateInformation(mb.getData(), (int)mb.getSize());
}

juce::File fixtureDir()
{
    return juce::File(TIRU2_TEST_DATA_DIR);
}

// An edited instance: a factory preset, then hand edits and a display range.
void makeEdited(EqProcessor& p)
{
    p.setCurrentProgram(9);
    setPlain(p, "b2_gain", -7.25f);
    setPlain(p, "b5_used", 1);
    setPlain(p, "b5_type", 7);
    setPlain(p, "b5_place", 3);
    setPlain(p, "b5_dyn", 1);
    setPlain(p, "b5_freq", 4321.5f);
    setPlain(p, "b16_q", 0.3f);
    setPlain(p, "phase", 1);
    setPlain(p, "mix", 62.5f);
    setPlain(p, "compare", 1);
    p.setDisplayRange(6);
}
} // namespace

TEST(State, FreshEnvelopeLayout)
{
    EqProcessor p;
    const auto mb = save(p);
    ASSERT_GT(mb.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*>(mb.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), mb.getSize() - 9);
    EXPECT_EQ(bytes[mb.getSize() - 1], 0);

    const auto text = xmlText(mb);
    EXPECT_TRUE(
        text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TIRU2EQState><PARAM id=\"analyzer\""))
        << text.substring(0, 120);
    EXPECT_FALSE(text.containsChar('\n'));

    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumAttributes(), 0);
    ASSERT_EQ(xml->getNumChildElements(), 184);
    EXPECT_EQ(xml->getChildElement(0)->getStringAttribute("id"), "analyzer");
    EXPECT_EQ(xml->getChildElement(1)->getStringAttribute("id"), "b10_dyn");
    EXPECT_EQ(xml->getChildElement(183)->getStringAttribute("id"), "scale");
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getAttributeName(0), "id");
        EXPECT_EQ(child->getAttributeName(1), "value");
    }
    EXPECT_TRUE(text.contains("<PARAM id=\"b1_gain\" value=\"0.0\"/>"));
    EXPECT_TRUE(text.contains("<PARAM id=\"scale\" value=\"100.0\"/>"));
}

TEST(State, RoundTripIntoAFreshInstanceAndBackToTheSameBytes)
{
    EqProcessor a;
    makeEdited(a);
    const auto saved = save(a);

    EqProcessor b;
    ASSERT_TRUE(b.restoreState(saved.getData(), (int)saved.getSize()));
    EXPECT_EQ(allValues(b), allValues(a));
    EXPECT_EQ(b.bank.current(), 9);
    EXPECT_EQ(b.getCurrentProgram(), 9);
    EXPECT_EQ(b.getDisplayRange(), 6);
    EXPECT_EQ(save(b), saved);

    const auto xml = juce::parseXML(xmlText(saved));
    EXPECT_EQ(xml->getStringAttribute("preset"), "9");
    EXPECT_EQ(xml->getAttributeName(0), "preset");
    EXPECT_EQ(xml->getAttributeName(1), "displayRange");
}

TEST(State, PresetPropertyTravelsWithTheState)
{
    EqProcessor a;
    a.setCurrentProgram(1);
    const auto saved = save(a);
    EXPECT_EQ(juce::parseXML(xmlText(saved))->getStringAttribute("preset"), "1");

    EqProcessor b;
    restore(b, saved);
    EXPECT_EQ(b.bank.current(), 1);
    // The bank's record of its last load is not saved: it is what that preset loads.
    EXPECT_EQ(b.bank.getSnapshot(), a.bank.getSnapshot());
}

TEST(State, RejectedBlocksChangeNothing)
{
    const juce::String good = xmlText(save(*std::make_unique<EqProcessor>()));
    juce::MemoryBlock wrongMagic = envelope(good);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        {"8 bytes", juce::MemoryBlock(envelope(good).getData(), 8)},
        {"empty", juce::MemoryBlock()},
        {"wrong magic", wrongMagic},
        {"zero length", envelope(good, 0)},
        {"negative length", envelope(good, -5)},
        {"not xml", envelope("this is not xml <<<")},
        {"other root", envelope("<Other><PARAM id=\"b1_gain\" value=\"5\"/></Other>")},
        {"invalid UTF-8",
         envelopeOfBytes("<TIRU2EQState><PARAM id=\"b1_gain\" value=\"\xff\"/></TIRU2EQState>")},
        {"text ending in half a character", envelopeOfBytes("<TIRU2EQState/>\xe2\x82")},
        {"saved fuzz case: a run of 0xff bytes cut by the length field",
         loadFixture("state-truncated-utf8.bin")},
    };

    EqProcessor p;
    makeEdited(p);
    const auto before = save(p);
    const auto valuesBefore = allValues(p);
    for (const auto& c : cases)
    {
        ASSERT_TRUE(c.block.getSize() > 0 || std::string(c.what) == "empty") << c.what;
        EXPECT_FALSE(p.restoreState(c.block.getData(), (int)c.block.getSize())) << c.what;
        restore(p, c.block);
        EXPECT_EQ(allValues(p), valuesBefore) << c.what;
        EXPECT_EQ(save(p), before) << c.what;
    }
    p.setStateInformation(nullptr, 0);
    EXPECT_EQ(save(p), before);
}

// Shapes no state of ours can have, which the XML reader or the tree would take seconds or the
// whole stack to read (a project file from a stranger): refused before they are read, leaving
// everything as it was. A state of ours nested a level or two deeper (entries a newer version
// may add) still loads.
TEST(State, ShapesNoStateOfOursCanHaveAreRefusedUntouched)
{
    using hostile_states::longValue;
    using hostile_states::manyAttributes;
    using hostile_states::manyChildren;
    using hostile_states::nested;

    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"200,000 nested elements (overflows the reader's stack)", nested(200000)},
        {"20,000 nested elements (seconds of tree notifications)", nested(20000)},
        {"nine levels, one more than any state of ours may have", nested(8)},
        {"100,000 attributes on one element", manyAttributes(100000)},
        {"an attribute value of 8 MB", longValue(8u << 20)},
        {"300,000 children", manyChildren(300000)},
    };

    EqProcessor p;
    makeEdited(p);
    const auto before = save(p);
    const auto valuesBefore = allValues(p);
    for (const auto& c : cases)
    {
        const auto block = envelopeOfBytes(c.text);
        EXPECT_FALSE(p.restoreState(block.getData(), (int)block.getSize())) << c.what;
        EXPECT_EQ(allValues(p), valuesBefore) << c.what;
        EXPECT_EQ(save(p), before) << c.what;
    }

    // Unknown entries a few levels deep, as a newer version may write, are still a state.
    const auto newer =
        envelopeOfBytes("<TIRU2EQState><SLOTS><SLOT name=\"B\"><PARAM id=\"b1_gain\" value=\"1\"/>"
                        "</SLOT></SLOTS><PARAM id=\"b1_gain\" value=\"-4\"/></TIRU2EQState>");
    EXPECT_TRUE(p.restoreState(newer.getData(), (int)newer.getSize()));
    EXPECT_FLOAT_EQ(plain(p, "b1_gain"), -4.0f);
}

TEST(State, TolerantRestoreRules)
{
    EqProcessor p;
    setPlain(p, "b5_gain", 4.5f);
    setPlain(p, "b3_gain", 2.0f);
    restore(p, envelope("<tiru2eqstate>"
                        "<PARAM id=\"b1_freq\" value=\"50000\"/>"
                        "<PARAM id=\"b2_gain\" value=\"-99\"/>"
                        "<PARAM id=\"b3_gain\"/>"
                        "<PARAM id=\"b17_gain\" value=\"3\"/>"
                        "<PARAM id=\"b4_q\" value=\"nan\"/>"
                        "<PARAM id=\"mix\" value=\"inf\"/>"
                        "<PARAM id=\"b6_type\" value=\"5\"/>"
                        "</tiru2eqstate>"));
    EXPECT_FLOAT_EQ(plain(p, "b1_freq"), 30000.0f); // clamped to the range
    EXPECT_FLOAT_EQ(plain(p, "b2_gain"), -30.0f);
    EXPECT_FLOAT_EQ(plain(p, "b3_gain"), 0.0f); // child without a value: default
    EXPECT_FLOAT_EQ(plain(p, "b5_gain"), 4.5f); // no child: keeps its value
    EXPECT_FLOAT_EQ(plain(p, "b4_q"), 1.0f);    // non-finite: treated as absent, default
    EXPECT_FLOAT_EQ(plain(p, "mix"), 100.0f);
    EXPECT_FLOAT_EQ(plain(p, "b6_type"), 5.0f);
    for (auto* param : p.getParameters())
        EXPECT_TRUE(std::isfinite(param->getValue()));

    // The unknown child stays in the tree, and the missing parameters get children appended.
    const auto xml = juce::parseXML(xmlText(save(p)));
    EXPECT_EQ(xml->getNumChildElements(), 7 + 184 - 6);
    EXPECT_EQ(xml->getChildElement(3)->getStringAttribute("id"), "b17_gain");
}

// Saved states of this version, kept so that a later change cannot silently break old projects.
// Regenerate only on purpose: TIRU2_WRITE_STATE_FIXTURES=1.
TEST(State, SavedProjectsOfThisVersionStillLoad)
{
    struct Fixture
    {
        const char* file;
        void (*make)(EqProcessor&);
        const char* id;
        float value;
    };
    const Fixture fixtures[] = {
        {"state-v1-fresh.bin", [](EqProcessor&) {}, "b1_freq", 80.0f},
        {"state-v1-telephone.bin", [](EqProcessor& p) { p.setCurrentProgram(4); }, "b3_freq", 3500.0f},
        {"state-v1-edited.bin", makeEdited, "b5_freq", 4321.5f},
    };

    for (const auto& f : fixtures)
    {
        SCOPED_TRACE(f.file);
        const auto file = fixtureDir().getChildFile(f.file);
        EqProcessor reference;
        f.make(reference);
        if (juce::SystemStats::getEnvironmentVariable("TIRU2_WRITE_STATE_FIXTURES", {}) == "1")
        {
            const auto block = save(reference);
            ASSERT_TRUE(file.replaceWithData(block.getData(), block.getSize()));
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE(file.loadFileAsData(stored)) << file.getFullPathName();

        EqProcessor p;
        ASSERT_TRUE(p.restoreState(stored.getData(), (int)stored.getSize()));
        EXPECT_EQ(save(p), stored);
        EXPECT_EQ(allValues(p), allValues(reference));
        EXPECT_NEAR(plain(p, f.id), f.value, 0.01f);
        EXPECT_EQ(p.bank.current(), reference.bank.current());
    }
}

TEST(State, WellFormedNonAsciiTextIsAccepted)
{
    EqProcessor p;
    // "é" and "€" as two- and three-byte UTF-8 sequences in an unknown child
    const auto block = envelopeOfBytes("<TIRU2EQState><PARAM id=\"b1_gain\" value=\"2\"/>"
                                       "<PARAM id=\"caf\xc3\xa9\xe2\x82\xac\" value=\"1\"/></TIRU2EQState>");
    ASSERT_TRUE(p.restoreState(block.getData(), (int)block.getSize()));
    EXPECT_FLOAT_EQ(plain(p, "b1_gain"), 2.0f);
}

TEST(State, OnlyTheRestoredStatesOwnUnknownEntriesAreKept)
{
    EqProcessor p;
    restore(p, envelope("<TIRU2EQState><PARAM id=\"b17_gain\" value=\"3\"/></TIRU2EQState>"));
    EXPECT_TRUE(xmlText(save(p)).contains("b17_gain"));

    restore(p, envelope("<TIRU2EQState><PARAM id=\"b1_gain\" value=\"2\"/></TIRU2EQState>"));
    const auto text = xmlText(save(p));
    EXPECT_FALSE(text.contains("b17_gain"));
    EXPECT_EQ(juce::parseXML(text)->getNumChildElements(), 184);
}

// A host that keeps its own copy of every value (an LV2 host reopening a session) hears every
// parameter after a restore, also those the restore did not change.
TEST(State, ARestoreAnnouncesEveryParameter)
{
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
        {
            heard.insert(index);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::set<int> heard;
    };

    EqProcessor a;
    const auto saved = save(a);
    EqProcessor b;
    Counter counter;
    b.addListener(&counter);
    restore(b, saved);
    b.removeListener(&counter);
    EXPECT_EQ(counter.heard.size(), 184u);
}

// Saves, restores and program loads from several threads at once are one at a time: every saved
// state is one that really existed, a complete program under that program's own index (or the
// restored reference), never half of one program and half of another, nor one program's values
// under another's name.
TEST(State, SavesRestoresAndProgramsFromSeveralThreads)
{
    auto paramValues = [](const juce::MemoryBlock& block)
    {
        std::map<juce::String, juce::String> values;
        auto xml = juce::parseXML(xmlText(block));
        if (xml != nullptr)
            for (auto* child : xml->getChildIterator())
                values[child->getStringAttribute("id")] = child->getStringAttribute("value");
        return values;
    };
    auto presetOf = [](const juce::MemoryBlock& block)
    {
        auto xml = juce::parseXML(xmlText(block));
        return xml != nullptr ? xml->getIntAttribute("preset", -1) : -2;
    };

    std::vector<std::map<juce::String, juce::String>> programs;
    for (int i = 0; i < 17; ++i)
    {
        EqProcessor fresh;
        fresh.setCurrentProgram(i);
        programs.push_back(paramValues(save(fresh)));
    }

    EqProcessor p;
    p.setCurrentProgram(3);
    p.setDisplayRange(6);
    const auto reference = save(p);

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back(
        [&]
        {
            for (int i = 0; !stop; ++i)
                p.setCurrentProgram((i * 7) % 17);
        });
    threads.emplace_back(
        [&]
        {
            while (!stop)
                restore(p, reference);
        });

    int inconsistent = 0;
    std::set<int> seen;
    for (int i = 0; i < 400; ++i)
    {
        const auto saved = save(p);
        const int preset = presetOf(saved);
        seen.insert(preset);
        if (preset < 0 || preset >= 17 || paramValues(saved) != programs[(size_t)preset])
            ++inconsistent;
    }
    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(inconsistent, 0);
    EXPECT_GT(seen.size(), 1u); // the loads did run while saving

    restore(p, reference);
    EXPECT_EQ(save(p), reference);
    EXPECT_EQ(p.bank.current(), 3);
    EXPECT_EQ(p.getDisplayRange(), 6);
}
