#include "TestHelpers.h"

#include "history/EditSession.h"

#include <cmath>
#include <thread>

using testing_helpers::plain;
using testing_helpers::setPlain;

namespace
{
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

// A processor with a session on a clock the test moves.
struct Fixture : ::testing::Test
{
    EqProcessor p;
    EditSession session{p.apvts, p.bank};
    double now = 10000.0;

    void SetUp() override
    {
        session.clock = [this] { return now; };
    }

    juce::RangedAudioParameter& param(const char* id) { return *p.apvts.getParameter(id); }

    // A drag: one gesture on each, values written in between.
    void drag(const char* a, float va, const char* b, float vb)
    {
        param(a).beginChangeGesture();
        param(b).beginChangeGesture();
        for (int i = 1; i <= 4; ++i)
        {
            param(a).setValueNotifyingHost(param(a).convertTo0to1(va * (float)i / 4.0f));
            param(b).setValueNotifyingHost(param(b).convertTo0to1(vb * (float)i / 4.0f));
        }
        param(a).endChangeGesture();
        param(b).endChangeGesture();
    }
};
using EditSessionTest = Fixture;
} // namespace

TEST_F(EditSessionTest, ADragIsOneStepThatUndoesAndRedoesExactlyAsGestures)
{
    setPlain(p, "b3_used", 1.0f);
    const auto start = testing_helpers::allValues(p);
    drag("b3_freq", 2000.0f, "b3_gain", 6.0f);
    const auto moved = testing_helpers::allValues(p);
    EXPECT_EQ(session.undoName(), "Band 3 Frequency & Gain");
    EXPECT_EQ(session.historySize(), 2) << "the switch-on and the drag";

    GestureCounter host;
    p.addListener(&host);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(testing_helpers::allValues(p), start);
    EXPECT_EQ(host.begins, 2) << "one gesture for each parameter that changes";
    EXPECT_EQ(host.ends, 2);
    EXPECT_EQ(session.redoName(), "Band 3 Frequency & Gain");
    EXPECT_EQ(session.historySize(), 2) << "undoing records nothing";

    ASSERT_TRUE(session.redo());
    EXPECT_EQ(testing_helpers::allValues(p), moved);
    p.removeListener(&host);

    // A new edit after an undo cuts the redo.
    session.undo();
    setPlain(p, "output", -3.0f);
    EXPECT_FALSE(session.canRedo());
    EXPECT_EQ(session.undoName(), "Output");
}

TEST_F(EditSessionTest, WheelBurstsAndKnobTurnsMergeWithinHalfASecond)
{
    setPlain(p, "b2_used", 1.0f);
    const int before = session.historySize();
    for (int i = 0; i < 5; ++i) // a burst, 200 ms apart
    {
        const EditSession::ScopedEdit edit(session, "Band 2 Q", "wheel b2");
        setPlain(p, "b2_q", 1.0f + 0.5f * (float)(i + 1));
        now += 200.0;
    }
    EXPECT_EQ(session.historySize(), before + 1);
    now += 600.0;
    {
        const EditSession::ScopedEdit edit(session, "Band 2 Q", "wheel b2");
        setPlain(p, "b2_q", 8.0f);
    }
    EXPECT_EQ(session.historySize(), before + 2);
    session.undo();
    session.undo();
    EXPECT_FLOAT_EQ(plain(p, "b2_q"), 1.0f);

    // Single gestures on one continuous control merge; on a choice they do not.
    const int count = session.historySize();
    for (float v : {1.0f, 2.0f, 3.0f})
    {
        setPlain(p, "mix", 90.0f - v);
        now += 100.0;
    }
    EXPECT_EQ(session.historySize(), count - 1) << "the redo was cut, then one step";
    for (float v : {1.0f, 2.0f})
    {
        setPlain(p, "character", v);
        now += 100.0;
    }
    EXPECT_EQ(session.historySize(), count + 1);
}

TEST_F(EditSessionTest, KeepsAtLeast200StepsAndIgnoresWhatIsNotAnEdit)
{
    for (int i = 0; i < 210; ++i)
    {
        setPlain(p, "output", (float)(i % 40) * 0.5f - 10.0f);
        now += 1000.0;
    }
    EXPECT_GE(session.historySize(), 200);

    const int count = session.historySize();
    {
        const EditSession::ScopedIgnore ignore(session);
        setPlain(p, "mix", 20.0f);
    }
    // Gestures from another thread (a host's own) are not edits either, nor views and listening.
    std::thread([this] { setPlain(p, "mix", 30.0f); }).join();
    setPlain(p, "compare", 1.0f);
    setPlain(p, "analyzer", 2.0f);
    EXPECT_EQ(session.historySize(), count);

    // Undo never touches them.
    setPlain(p, "b1_gain", 4.0f);
    setPlain(p, "compare", 0.0f);
    session.undo();
    EXPECT_EQ(plain(p, "compare"), 0.0f);
    EXPECT_EQ(plain(p, "analyzer"), 2.0f);
    EXPECT_EQ(plain(p, "b1_gain"), 0.0f);
}

TEST_F(EditSessionTest, GroupedEditsTakeTheirNameAndPresetLoadsBringTheirIdentityBack)
{
    {
        const EditSession::ScopedEdit edit(session, "Add Band 4");
        for (const char* id : {"b4_type", "b4_freq", "b4_gain", "b4_used"})
            setPlain(p, id, 1.0f);
    }
    EXPECT_EQ(session.undoName(), "Add Band 4");
    EXPECT_EQ(session.historySize(), 1);

    session.loadFactory(1);
    EXPECT_EQ(session.undoName(), "Load preset Vocals: Lead Clarity");
    setPlain(p, "b2_gain", 0.0f);
    EXPECT_NE(p.bank.values(), p.bank.getSnapshot()) << "edited";
    session.undo();
    EXPECT_EQ(p.bank.values(), p.bank.getSnapshot()) << "back at the preset's values: not edited";
    session.undo();
    EXPECT_EQ(p.bank.current(), -1) << "before the load no preset was named";
    EXPECT_EQ(plain(p, "b4_used"), 1.0f);
    session.redo();
    EXPECT_EQ(p.bank.current(), 1);
}

TEST_F(EditSessionTest, ABSwitchesAndCopiesAreStepsAndLiveInTheState)
{
    setPlain(p, "b1_used", 1.0f);
    setPlain(p, "b1_gain", 3.0f);
    setPlain(p, "phase", 1.0f);
    const auto a = testing_helpers::allValues(p);

    session.switchSlot(1);
    EXPECT_EQ(session.activeSlot(), 1);
    EXPECT_EQ(session.undoName(), "Switch to B");
    EXPECT_EQ(testing_helpers::allValues(p), a) << "B starts as a copy of A";
    setPlain(p, "b1_gain", -6.0f);
    setPlain(p, "phase", 0.0f);

    session.switchSlot(0);
    EXPECT_EQ(testing_helpers::allValues(p), a);
    session.switchSlot(1);
    EXPECT_FLOAT_EQ(plain(p, "b1_gain"), -6.0f);

    // Undo of a switch plays the other slot again and keeps both settings.
    session.undo();
    EXPECT_EQ(session.activeSlot(), 0);
    EXPECT_EQ(testing_helpers::allValues(p), a);
    session.redo();
    EXPECT_FLOAT_EQ(plain(p, "b1_gain"), -6.0f);

    // A state says nothing of A/B until it is used; then it carries both, and a restore into a
    // fresh instance brings both back.
    juce::ValueTree unused("TIRU2EQState");
    EditSession fresh(p.apvts, p.bank);
    fresh.addToState(unused);
    EXPECT_EQ(unused.getNumChildren(), 0);
    juce::ValueTree tree("TIRU2EQState");
    session.addToState(tree);
    EXPECT_EQ(tree.getChildWithName("ABSLOTS").getNumChildren(), 2);
    EqProcessor q;
    EditSession other(q.apvts, q.bank);
    setPlain(q, "b1_gain", -6.0f);
    other.takeFromState(tree);
    EXPECT_FALSE(tree.getChildWithName("ABSLOTS").isValid()) << "taken out before the parameters see it";
    other.restored();
    EXPECT_EQ(other.activeSlot(), 1);
    other.switchSlot(0);
    EXPECT_FLOAT_EQ(plain(q, "b1_gain"), 3.0f);
    EXPECT_EQ(plain(q, "phase"), 1.0f);

    // Copy B to A while A plays: A takes B's setting.
    other.copySlot(1, 0);
    EXPECT_FLOAT_EQ(plain(q, "b1_gain"), -6.0f);
    EXPECT_EQ(other.undoName(), "Copy B to A");

    // A state saved before there were slots loads with B equal to A.
    juce::ValueTree old("TIRU2EQState");
    other.takeFromState(old);
    other.restored();
    EXPECT_EQ(other.activeSlot(), 0);
    EXPECT_FALSE(other.canUndo()) << "a restore starts a fresh history";
    const auto restoredValues = testing_helpers::allValues(q);
    other.switchSlot(1);
    EXPECT_EQ(testing_helpers::allValues(q), restoredValues);
}

TEST_F(EditSessionTest, AHostRestoreStartsAFreshHistory)
{
    setPlain(p, "output", 2.0f);
    ASSERT_TRUE(session.canUndo());
    std::thread(
        [&]
        {
            juce::ValueTree tree("TIRU2EQState");
            session.takeFromState(tree);
            session.restored();
        })
        .join();
    EXPECT_FALSE(session.canUndo());
    EXPECT_FALSE(session.undo());
    EXPECT_FLOAT_EQ(plain(p, "output"), 2.0f);
}

// The processor's own session through the host's save and restore.
TEST(EditSessionInProcessor, SlotsAndTheNamedUserPresetTravelWithTheHostsStateAndARestoreClearsHistory)
{
    EqProcessor p;
    setPlain(p, "b1_used", 1.0f);
    setPlain(p, "b1_gain", 5.0f);
    p.session.switchSlot(1);
    setPlain(p, "b1_gain", -5.0f);
    ASSERT_TRUE(p.session.canUndo());
    const auto block = testing_helpers::save(p);

    // An older reader keeps the entry it does not know: its own save carries it on.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName("ABSLOTS"), nullptr);
    EXPECT_EQ(xml->getChildByName("ABSLOTS")->getStringAttribute("active"), "B");

    EqProcessor q;
    setPlain(q, "output", 3.0f);
    ASSERT_TRUE(q.session.canUndo());
    q.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_FALSE(q.session.canUndo()) << "a host restore starts a fresh history";
    EXPECT_EQ(q.session.activeSlot(), 1);
    EXPECT_FLOAT_EQ(plain(q, "b1_gain"), -5.0f);
    q.session.switchSlot(0);
    EXPECT_FLOAT_EQ(plain(q, "b1_gain"), 5.0f);
    EXPECT_FALSE(testing_helpers::save(q).isEmpty());

    // A state from before A/B: B equals A, and the history is fresh again.
    EqProcessor old;
    setPlain(old, "b2_used", 1.0f);
    const auto oldBlock = testing_helpers::save(old);
    ASSERT_EQ(juce::AudioProcessor::getXmlFromBinary(oldBlock.getData(), (int)oldBlock.getSize())
                  ->getChildByName("ABSLOTS"),
              nullptr);
    q.setStateInformation(oldBlock.getData(), (int)oldBlock.getSize());
    EXPECT_EQ(q.session.activeSlot(), 0);
    const auto restored = testing_helpers::allValues(q);
    q.session.switchSlot(1);
    EXPECT_EQ(testing_helpers::allValues(q), restored);

    // A host's program change is no step of the user's.
    const int steps = q.session.historySize();
    q.setCurrentProgram(4);
    EXPECT_EQ(q.session.historySize(), steps);
}

TEST(EditSessionInProcessor, TheNamedUserPresetIsSavedAndNamedAgainAfterARestore)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("tiru2-session-" +
                          juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    presets::PresetLibrary library(folder);
    EqProcessor source;
    setPlain(source, "b1_used", 1.0f);
    setPlain(source, "b1_gain", 2.5f);
    ASSERT_TRUE(library
                    .save("Mix", juce::CharPointer_UTF8("R\xc3\xa9sum\xc3\xa9"),
                          *presets::presetState(source.apvts), false)
                    .wasOk());
    const auto preset = library.scan().presets.at(0);

    EqProcessor p;
    ASSERT_TRUE(p.session.loadUser(preset).wasOk());
    setPlain(p, "b1_gain", 3.0f); // edited after the load
    const auto block = testing_helpers::save(p);
    folder.deleteRecursively(); // the file need not exist for the name to come back

    EqProcessor q;
    q.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(q.session.currentUserPreset(), preset.label());
    const auto loaded = q.session.userPresetValues();
    const auto now = q.bank.values();
    ASSERT_EQ(loaded.size(), now.size());
    int differing = 0;
    for (size_t k = 0; k < now.size(); ++k)
        differing += std::abs(now[k] - loaded[k]) > 0.0001f ? 1 : 0;
    EXPECT_EQ(differing, 1) << "still edited after the reopen: band 1's gain";

    // A factory preset from the host ends the naming.
    q.setCurrentProgram(2);
    EXPECT_TRUE(q.session.currentUserPreset().isEmpty());
}
