// The preset bar with the user's own presets: menu, arrows, names, EDITED, saving over one.

#include "../ui/UiTestHelpers.h"
#include "PluginProcessor.h"
#include "history/EditSession.h"
#include "presets/PresetBar.h"

#include <gtest/gtest.h>

namespace
{
struct RecordingBar : presets::PresetBar
{
    using presets::PresetBar::PresetBar;
    void showMenu(juce::PopupMenu menu) override { lastMenu = std::move(menu); }
    juce::PopupMenu lastMenu;
};

void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    params::setPlainAsGesture(*p.apvts.getParameter(id), plain);
}

float plain(EqProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

struct PresetBarUser : ::testing::Test
{
    void SetUp() override
    {
        // Two presets saved from an instance, and a damaged file beside them.
        EqProcessor source;
        setPlain(source, "b1_used", 1.0f);
        setPlain(source, "b1_gain", 4.0f);
        ASSERT_TRUE(library.save("Drums", "Room Kick", *presets::presetState(source.apvts), false).wasOk());
        setPlain(source, "b1_gain", -2.0f);
        ASSERT_TRUE(library
                        .save("User", juce::CharPointer_UTF8("S\xc3\xa4nger"),
                              *presets::presetState(source.apvts), false)
                        .wasOk());
        ASSERT_TRUE(folder.getChildFile("User/Broken.tiru2preset").replaceWithText("<TIRU2EQState"));

        bar.setSize(250, 38);
        bar.setUserPresets(&session, &library);
    }
    void TearDown() override
    {
        bar.setUserPresets(nullptr, nullptr);
        folder.deleteRecursively();
    }

    void press(int x) { bar.mouseDown(uitest::mouseAt(bar, (float)x, 19.0f)); }

    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("tiru2-bar-presets-" +
                          juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    presets::PresetLibrary library{folder};
    EqProcessor processor;
    EditSession session{processor.apvts, processor.bank};
    RecordingBar bar{processor.bank, juce::Colours::yellow};
};
} // namespace

TEST_F(PresetBarUser, MenuListsTheUsersPresetsAfterTheFactoryOnesAndTheBadFileDisabled)
{
    press(120);
    juce::StringArray headers, userItems, leftOut;
    bool save = false;
    for (juce::PopupMenu::MenuItemIterator it(bar.lastMenu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            headers.add(item.text);
        else if (item.itemID >= presets::PresetBar::kMenuLeftOut)
        {
            leftOut.add(item.text);
            EXPECT_FALSE(item.isEnabled);
        }
        else if (item.itemID >= presets::PresetBar::kMenuUser)
            userItems.add(item.text);
        save = save || item.itemID == presets::PresetBar::kMenuSave;
    }
    EXPECT_EQ(headers.size(), 8 + 2 + 1);
    EXPECT_EQ(headers[8], "YOURS: DRUMS");
    EXPECT_EQ(headers[9], "YOURS: USER");
    EXPECT_EQ(headers[10], "LEFT OUT");
    EXPECT_EQ(userItems.joinIntoString("|"), juce::String(juce::CharPointer_UTF8("Room Kick|S\xc3\xa4nger")));
    ASSERT_EQ(leftOut.size(), 1);
    EXPECT_TRUE(leftOut[0].startsWith("Broken.tiru2preset: ")) << leftOut[0];
    EXPECT_TRUE(save);

    // Choosing one loads it as one step, and the bar names it.
    bar.menuClosed(presets::PresetBar::kMenuUser + 1);
    EXPECT_FLOAT_EQ(plain(processor, "b1_gain"), -2.0f);
    EXPECT_EQ(session.undoName(), juce::String(juce::CharPointer_UTF8("Load preset User: S\xc3\xa4nger")));
    EXPECT_EQ(bar.nameText(), juce::String(juce::CharPointer_UTF8("S\xc3\x84NGER")));
    EXPECT_EQ(bar.categoryText(), "USER");
}

TEST_F(PresetBarUser, ArrowsStepThroughFactoryAndUserPresetsAndEditedFollows)
{
    processor.bank.load(16); // the last factory preset
    press(240);              // next: the first user preset
    EXPECT_EQ(session.currentUserPreset(), "Drums: Room Kick");
    EXPECT_FLOAT_EQ(plain(processor, "b1_gain"), 4.0f);
    press(240);
    EXPECT_EQ(bar.currentUserIndex(), 1);
    press(240); // wraps to the first factory preset
    EXPECT_EQ(processor.bank.current(), 0);
    press(10); // and back
    EXPECT_EQ(bar.currentUserIndex(), 1);

    bar.timerCallback();
    EXPECT_FALSE(bar.isEdited());
    setPlain(processor, "b1_gain", 1.0f);
    bar.timerCallback();
    EXPECT_TRUE(bar.isEdited());
    EXPECT_TRUE(bar.categoryText().endsWith("EDITED"));
    session.undo();
    bar.timerCallback();
    EXPECT_FALSE(bar.isEdited()) << "undo back to the preset's values";

    // Overwrite writes the current values into the preset's file.
    setPlain(processor, "b1_gain", 7.5f);
    bar.menuClosed(presets::PresetBar::kMenuOverwrite);
    std::unique_ptr<juce::XmlElement> saved;
    ASSERT_TRUE(presets::PresetLibrary::read(
                    folder.getChildFile(juce::CharPointer_UTF8("User/S\xc3\xa4nger.tiru2preset")), saved)
                    .wasOk());
    EqProcessor check;
    presets::applyPresetState(check.apvts, check.bank.getKeep(), *saved);
    EXPECT_FLOAT_EQ(plain(check, "b1_gain"), 7.5f);
    bar.timerCallback();
    EXPECT_FALSE(bar.isEdited());
}
