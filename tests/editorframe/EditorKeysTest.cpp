// The editor's keys and header controls: undo and redo, A/B, band keys, and values typed into
// an open field when the window system keeps the keyboard focus elsewhere.

#include "DisplayTestHelpers.h"
#include "MessagePump.h"
#include "PluginEditor.h"

using namespace displaytest;

namespace
{
struct EditorKeys : ::testing::Test
{
    EqProcessor processor;
    EqEditor editor{processor};

    bool press(int code, int mods = 0, juce::juce_wchar text = 0)
    {
        return editor.keyPressed(juce::KeyPress(code, juce::ModifierKeys(mods), text));
    }
};
// Whether a slider's value text has its field open.
bool fieldOpen(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->isBeingEdited();
    return false;
}
constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;
} // namespace

TEST_F(EditorKeys, UndoRedoKeysAndButtonsFollowTheSession)
{
    auto& bar = editor.getEditBar();
    editor.timerCallback();
    EXPECT_FALSE(bar.getUndoButton().isEnabled());
    EXPECT_FALSE(bar.getRedoButton().isEnabled());
    EXPECT_EQ(bar.getUndoButton().getTooltip(), "Nothing to undo");

    addBand(processor, 2, 0, 1000.0f, 0.0f); // not through gestures: no step
    params::setPlainAsGesture(*processor.apvts.getParameter("b3_gain"), 4.0f);
    editor.timerCallback();
    EXPECT_TRUE(bar.getUndoButton().isEnabled());
    EXPECT_EQ(bar.getUndoButton().getTooltip(), "Undo: Band 3 Gain");

    struct Case
    {
        int code, mods;
        float gain;
        const char* redoTip;
    };
    const Case cases[] = {
        {'Z', kCtrl, 0.0f, "Redo: Band 3 Gain"},
        {'Z', kCtrl | kShift, 4.0f, "Nothing to redo"},
        {'Z', kCtrl, 0.0f, "Redo: Band 3 Gain"},
        {'Y', kCtrl, 4.0f, "Nothing to redo"},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(press(c.code, c.mods));
        editor.timerCallback();
        EXPECT_FLOAT_EQ(bandPlain(processor, 2, "gain"), c.gain) << (char)c.code << " " << c.mods;
        EXPECT_EQ(bar.getRedoButton().getTooltip(), c.redoTip);
    }
    EXPECT_FALSE(press('Q', kCtrl)) << "other shortcuts are left to the host";

    // The A/B buttons and the copy button.
    bar.getSlotButton(1).onClick();
    EXPECT_EQ(processor.session.activeSlot(), 1);
    EXPECT_TRUE(bar.getSlotButton(1).getToggleState());
    EXPECT_EQ(bar.getCopyButton().getTooltip(), "Copy B to A");
}

TEST_F(EditorKeys, BandKeysActOnTheSelectedBand)
{
    addBand(processor, 4, 0, 500.0f, 1.0f);
    EXPECT_FALSE(press(juce::KeyPress::upKey)) << "no band selected: the key is not ours";
    editor.getDisplay().selectBand(4);
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_FLOAT_EQ(bandPlain(processor, 4, "gain"), 1.5f);
    EXPECT_TRUE(press(juce::KeyPress::downKey, kShift));
    EXPECT_NEAR(bandPlain(processor, 4, "gain"), 1.4f, 1e-4f);
    EXPECT_TRUE(press(juce::KeyPress::rightKey));
    EXPECT_NEAR(bandPlain(processor, 4, "freq"), 500.0f * std::pow(2.0f, 1.0f / 12.0f), 0.01f);
    EXPECT_TRUE(press(juce::KeyPress::backspaceKey));
    EXPECT_EQ(bandPlain(processor, 4, "used"), 0.0f);
    EXPECT_EQ(editor.getDisplay().getSelectedBand(), -1);
}

TEST_F(EditorKeys, TypedValueReachesAnOpenFieldWithoutKeyboardFocus)
{
    // No window here, so no component can hold the keyboard focus: as in a host that keeps it.
    // The messages are handled after every key, as a host's event loop does between keys: the
    // field must stay open while the value is typed, and take it whole at Return.
    auto& slider = editor.getOutputKnob().slider;
    slider.showTextBox();
    for (const auto c : juce::String("-6"))
    {
        press(c, 0, c);
        editortest::pumpMessages();
        ASSERT_TRUE(fieldOpen(slider)) << "the field closed at '" << (char)c << "'";
    }
    EXPECT_FLOAT_EQ(plain(processor, "output"), 0.0f) << "nothing is taken before Return";
    EXPECT_TRUE(press(juce::KeyPress::returnKey));
    editortest::pumpMessages(); // the field reports Return through a message
    EXPECT_FLOAT_EQ(plain(processor, "output"), -6.0f);
}

TEST_F(EditorKeys, AnImportedEqTextIsOneStep)
{
    const std::vector<presets::Value> values{
        {"b1_used", 1.0f}, {"b1_freq", 250.0f}, {"b1_gain", -4.0f}, {"output", -2.0f}};
    editor.getEqTextPanel().applyEdit(values);
    EXPECT_EQ(processor.session.undoName(), "Import EQ text");
    EXPECT_EQ(processor.session.historySize(), 1);
    EXPECT_TRUE(press('Z', kCtrl));
    EXPECT_EQ(bandPlain(processor, 0, "used"), 0.0f);
    EXPECT_FLOAT_EQ(plain(processor, "output"), 0.0f);
}
