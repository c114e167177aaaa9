#include "AudioRunner.h"
#include "DisplayTestHelpers.h"
#include "MessagePump.h"
#include "PluginEditor.h"

#include <atomic>
#include <thread>

using namespace displaytest;
using editortest::AudioRunner;
using editortest::pumpMessages;

TEST(EditorLifetime, OpenAndCloseAHundredTimesWhileAudioRuns)
{
    EqProcessor processor;
    addBand(processor, 0, 0, 500.0f, 4.0f);
    addBand(processor, 3, 2, 80.0f, 0.0f);
    AudioRunner audio(processor);

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        auto& eq = dynamic_cast<EqEditor&>(*editor);
        if (i % 3 == 0)
            eq.getDisplay().selectBand(i % 2 == 0 ? 0 : 3);
        eq.timerCallback();
        eq.timerCallback();
        if (i % 10 == 0)
        {
            juce::Image image(juce::Image::ARGB, 1192, 720, true);
            juce::Graphics g(image);
            eq.paintEntireComponent(g, true);
        }
        if (i % 25 == 0)
            pumpMessages(5); // let the editor's and the preset bar's timers fire now and then
    }
    pumpMessages();
    EXPECT_GT(audio.blocks(), 0);
    EXPECT_FLOAT_EQ(bandPlain(processor, 0, "used"), 1.0f);
    EXPECT_EQ(processor.listenBand.load(), -1);
}

namespace
{
// A preset bar whose menu is recorded instead of shown: a real pop-up needs a screen.
struct RecordingPresetBar : presets::PresetBar
{
    using presets::PresetBar::PresetBar;

    void showMenu(juce::PopupMenu menu) override
    {
        ++shown;
        lastMenu = std::move(menu);
    }

    int shown = 0;
    juce::PopupMenu lastMenu;
};
} // namespace

TEST(EditorLifetime, ClosingWithThePresetMenuOpen)
{
    EqProcessor processor;
    const int before = processor.bank.current();
    std::function<void(int)> lateResult;
    {
        auto bar = std::make_unique<RecordingPresetBar>(processor.bank, ui::colours::eqAccent);
        auto* recorder = bar.get();
        EqEditor editor(processor, std::move(bar));
        ASSERT_EQ(&editor.getPresetBar(), recorder);
        EXPECT_EQ(recorder->getBounds(), juce::Rectangle<int>(552, 19, 250, 38));

        recorder->mouseDown(mouse(*recorder, {125.0f, 19.0f}));
        ASSERT_EQ(recorder->shown, 1);
        ASSERT_TRUE(recorder->isMenuOpen());
        EXPECT_GT(recorder->lastMenu.getNumItems(), 0);
        lateResult = recorder->menuCallback();
        editor.timerCallback();
        pumpMessages();
    }
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    lateResult(3); // a choice that arrives after the editor closed loads nothing
    EXPECT_EQ(processor.bank.current(), before);
}

TEST(EditorLifetime, ClosingWithABandSelectedForItsMenu)
{
    // A band menu hands its choice to the callback EqDisplay::showMenu gives it (the pop-up
    // itself needs a screen: the real-window tests open it). While the editor lives the
    // callback applies the choice to its band; once the editor is gone a late choice finds no
    // display and changes nothing.
    EqProcessor processor;
    addBand(processor, 5, 0, 1000.0f, 3.0f);
    std::function<void(int)> lateChoice;
    {
        EqEditor editor(processor);
        auto& display = editor.getDisplay();
        display.selectBand(5);
        EXPECT_EQ(editor.getStrip().getBand(), 5);
        EXPECT_GT(display.buildMenu(5).getNumItems(), 0);

        display.menuCallback(5)(EqDisplay::kMenuBypass);
        EXPECT_FLOAT_EQ(bandPlain(processor, 5, "on"), 0.0f);
        display.menuCallback(5)(0); // dismissed: nothing
        EXPECT_FLOAT_EQ(bandPlain(processor, 5, "on"), 0.0f);
        display.menuCallback(5)(EqDisplay::kMenuBypass);
        EXPECT_FLOAT_EQ(bandPlain(processor, 5, "on"), 1.0f);

        lateChoice = display.menuCallback(5);
        editor.timerCallback();
    }
    pumpMessages();
    lateChoice(EqDisplay::kMenuDelete);
    lateChoice(EqDisplay::kMenuBypass);
    EXPECT_FLOAT_EQ(bandPlain(processor, 5, "used"), 1.0f);
    EXPECT_FLOAT_EQ(bandPlain(processor, 5, "on"), 1.0f);
}

TEST(EditorLifetime, ClosingMidDragEndsEveryGesture)
{
    // A node dragged on the display, or a knob of the strip, when the editor closes (or the
    // strip is rebuilt under the knob): the host sees each begun gesture end.
    EqProcessor processor;
    addBand(processor, 2, 0, 700.0f, 4.0f);
    HostLog log(processor);
    const struct
    {
        const char* name;
        std::function<void(EqEditor&)> startDrag;
        std::function<void(EqEditor&)> interrupt;
        std::vector<const char*> ids;
    } cases[] = {
        {"node drag, editor closed",
         [](EqEditor& e)
         {
             auto& d = e.getDisplay();
             d.mouseDown(mouse(d, d.nodePos(2)));
             d.mouseDrag(mouse(d, d.nodePos(2) + juce::Point<float>(30.0f, -20.0f)));
         },
         [](EqEditor&) {},
         {"b3_freq", "b3_gain"}},
        {"strip knob drag, editor closed",
         [](EqEditor& e)
         {
             e.getDisplay().selectBand(2);
             auto& slider = e.getStrip().getGainKnob()->slider;
             slider.mouseDown(mouse(slider, slider.getLocalBounds().getCentre().toFloat()));
         },
         [](EqEditor&) {},
         {"b3_gain"}},
        {"strip knob drag, strip emptied",
         [](EqEditor& e)
         {
             e.getDisplay().selectBand(2);
             auto& slider = e.getStrip().getQKnob()->slider;
             slider.mouseDown(mouse(slider, slider.getLocalBounds().getCentre().toFloat()));
         },
         [](EqEditor& e) { e.getDisplay().selectBand(-1); },
         {"b3_q"}},
        {"master knob drag, editor closed",
         [](EqEditor& e)
         {
             auto& slider = e.getMixKnob().slider;
             slider.mouseDown(mouse(slider, slider.getLocalBounds().getCentre().toFloat()));
         },
         [](EqEditor&) {},
         {"mix"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.begins.clear();
        log.ends.clear();
        {
            EqEditor editor(processor);
            c.startDrag(editor);
            for (const auto* id : c.ids)
            {
                EXPECT_EQ(log.beginsOf(id), 1) << id;
                EXPECT_EQ(log.endsOf(id), 0) << id;
            }
            c.interrupt(editor);
        }
        for (const auto* id : c.ids)
            EXPECT_EQ(log.endsOf(id), 1) << id;
        int begins = 0, ends = 0;
        for (const auto& entry : log.begins)
            begins += entry.second;
        for (const auto& entry : log.ends)
            ends += entry.second;
        EXPECT_EQ(begins, ends);
    }
}

TEST(EditorLifetime, EditedSurvivesClosingAndReopeningTheApp)
{
    // The Standalone closed and opened again is a save and a restore into a new processor, with a
    // new editor. What the bar said before closing it says again, and edits made after the
    // reopening mark the preset.
    const struct
    {
        const char* name;
        bool editBeforeClosing;
    } cases[] = {{"closed edited", true}, {"closed unedited", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::MemoryBlock saved;
        {
            EqProcessor first;
            first.setCurrentProgram(1); // "Vocals: Lead Clarity"
            EqEditor editor(first);
            if (c.editBeforeClosing)
                setPlain(first, "b3_gain", 5.0f);
            editor.getPresetBar().timerCallback();
            EXPECT_EQ(editor.getPresetBar().isEdited(), c.editBeforeClosing);
            first.getStateInformation(saved);
        }

        EqProcessor reopened;
        reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EqEditor editor(reopened);
        auto& bar = editor.getPresetBar();
        bar.timerCallback();
        EXPECT_EQ(bar.nameText(), "LEAD CLARITY");
        EXPECT_EQ(bar.isEdited(), c.editBeforeClosing);
        EXPECT_EQ(bar.categoryText(), c.editBeforeClosing ? "VOCALS  -  EDITED" : "VOCALS");

        // An edit after reopening, made on the display as a user would: a click and a wheel
        // notch on band 2's node.
        auto& display = editor.getDisplay();
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = 0.5f;
        display.mouseWheelMove(mouse(display, display.nodePos(1)), wheel);
        bar.timerCallback();
        EXPECT_TRUE(bar.isEdited());
        EXPECT_EQ(bar.categoryText(), "VOCALS  -  EDITED");
    }
}
