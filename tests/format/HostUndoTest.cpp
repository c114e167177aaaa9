// Undo in the editor as JUCE's VST3 host sees it: the hosted editor in a real window on a private
// X screen, a band added by double-click and taken back with Ctrl+Z (real pointer and key events),
// and the host's own copy of the parameter follows through begin, set and end gestures.
// Run with a display by the test "format_window_undo"; skipped otherwise.

#include "FormatTestHost.h"
#include "XErrors.h"

#include <cstdlib>

using namespace format_test;

namespace
{
struct GestureLog : juce::AudioProcessorListener
{
    std::map<int, int> begins, ends;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins[index];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};

bool run(const juce::String& command)
{
    return std::system(command.toRawUTF8()) == 0;
}

class HostUndo : public HostedPlugin
{
protected:
    size_t referenceIndexOf(const juce::String& id) const
    {
        for (size_t i = 0; i < referenceParams.size(); ++i)
            if (referenceParams[i]->getParameterID() == id)
                return i;
        ADD_FAILURE() << "no parameter " << id;
        return 0;
    }
};
} // namespace

TEST_P(HostUndo, UndoInTheEditorReachesTheHostAsGestures)
{
    if (!isVst3())
        GTEST_SKIP() << "the LV2 editor's edits reach JUCE's LV2 host as port writes, with no gestures";
    if (std::getenv("TIRU2_FORMAT_WINDOW") == nullptr)
        GTEST_SKIP() << "needs a display: run by the test format_window_undo";

    // With no window manager on the private screen, JUCE's questions about its properties come
    // back as harmless errors, which the test, as the host, must not let end the process.
    windowtest::recordXErrors();
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    const auto mapped = mapParameters(*instance);
    auto* used = mapped[referenceIndexOf("b1_used")];
    ASSERT_NE(used, nullptr);
    ASSERT_LT(used->getValue(), 0.5f);

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(40, 40);
    editor->addToDesktop(0);
    editor->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return editor->isShowing(); }));
    waitUntil([] { return false; }); // two seconds for the plug-in's window to map and paint

    GestureLog log;
    instance->addListener(&log);

    // A double-click on the plot adds band 1 (the editor's plot starts at 66, 86).
    ASSERT_TRUE(run("xdotool mousemove 640 240 click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(waitUntil([&] { return used->getValue() > 0.5f; })) << "no band added in the hosted editor";
    const int index = used->getParameterIndex();
    EXPECT_GE(log.begins[index], 1);
    log.begins.clear();
    log.ends.clear();

    ASSERT_TRUE(run("xdotool key ctrl+z"));
    EXPECT_TRUE(waitUntil([&] { return used->getValue() < 0.5f; })) << "Ctrl+Z did not reach the host";
    EXPECT_EQ(log.begins[index], 1) << "one begin gesture for the parameter undo changes";
    EXPECT_EQ(log.ends[index], 1);

    ASSERT_TRUE(run("xdotool key ctrl+shift+z"));
    EXPECT_TRUE(waitUntil([&] { return used->getValue() > 0.5f; })) << "Ctrl+Shift+Z did not reach the host";
    EXPECT_EQ(log.begins[index], 2);
    EXPECT_EQ(log.ends[index], 2);

    instance->removeListener(&log);
    editor.reset();
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostUndo, ::testing::Values(Format::vst3, Format::lv2),
                         [](const ::testing::TestParamInfo<Format>& p) { return formatName(p.param); });
