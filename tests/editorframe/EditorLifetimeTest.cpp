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
    // A band menu's choice reaches the display only through a safe pointer, the way
    // EqDisplay::showMenu hands it over; the pop-up itself needs a screen, so this checks the
    // hand-over: once the editor is gone a late choice finds no display and changes nothing.
    EqProcessor processor;
    addBand(processor, 5, 0, 1000.0f, 3.0f);
    juce::Component::SafePointer<EqDisplay> safe;
    {
        EqEditor editor(processor);
        auto& display = editor.getDisplay();
        display.selectBand(5);
        EXPECT_EQ(editor.getStrip().getBand(), 5);
        const auto menu = display.buildMenu(5);
        EXPECT_GT(menu.getNumItems(), 0);
        safe = &display;
        editor.timerCallback();
    }
    EXPECT_EQ(safe.getComponent(), nullptr);
    if (auto* display = safe.getComponent())
        display->applyMenuResult(5, EqDisplay::kMenuDelete);
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    EXPECT_FLOAT_EQ(bandPlain(processor, 5, "used"), 1.0f);
}
