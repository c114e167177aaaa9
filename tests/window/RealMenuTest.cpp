// Needs a real X display (CTest runs it on a private Xvfb): the editor goes on the desktop and
// its pop-up menus open as real windows before the editor is deleted under them.

#include "AudioRunner.h"
#include "DisplayTestHelpers.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "XErrors.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace displaytest;
using editortest::AudioRunner;
using editortest::pumpMessages;

namespace
{

int desktopWindows()
{
    return juce::Desktop::getInstance().getNumComponents();
}

// Pumps until the desktop holds the wanted number of windows, for at most two seconds.
bool pumpUntilWindows(int wanted)
{
    for (int i = 0; i < 200 && desktopWindows() != wanted; ++i)
        pumpMessages(10);
    return desktopWindows() == wanted;
}
} // namespace

TEST(RealMenus, DeletingTheEditorWithItsMenusOpenTwentyTimes)
{
    windowtest::recordXErrors();
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "no X display: run this under Xvfb";

    EqProcessor processor;
    addBand(processor, 2, 0, 700.0f, 5.0f);
    const int preset = processor.bank.current();
    AudioRunner audio(processor, 11);
    const int baseline = desktopWindows();

    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE("round " + std::to_string(i));
        const bool presetMenu = i % 3 != 1;
        const bool bandMenu = i % 3 != 0;

        auto editor = std::make_unique<EqEditor>(processor);
        editor->setTopLeftPosition(40, 40);
        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        ASSERT_NE(editor->getPeer(), nullptr);
        pumpMessages(20);

        auto& bar = editor->getPresetBar();
        if (presetMenu)
        {
            const auto centre = bar.getLocalBounds().getCentre().toFloat();
            bar.mouseDown(mouse(bar, centre));
            EXPECT_TRUE(bar.isMenuOpen());
        }
        if (bandMenu)
        {
            editor->getDisplay().selectBand(2);
            editor->getDisplay().showMenu(2);
        }

        const int menus = (presetMenu ? 1 : 0) + (bandMenu ? 1 : 0);
        EXPECT_TRUE(pumpUntilWindows(baseline + 1 + menus))
            << desktopWindows() << " windows on the desktop, " << baseline + 1 + menus << " expected";
        EXPECT_TRUE(editor->isShowing());
        pumpMessages(20); // timers and repaints run with the menus up

        editor.reset();
        EXPECT_TRUE(pumpUntilWindows(baseline))
            << desktopWindows() << " windows left after deleting the editor, " << baseline << " expected";
        EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    }

    pumpMessages(50); // late menu results, if any, arrive here and must find nothing to act on
    EXPECT_EQ(processor.bank.current(), preset);
    EXPECT_FLOAT_EQ(bandPlain(processor, 2, "used"), 1.0f);
    EXPECT_FLOAT_EQ(bandPlain(processor, 2, "gain"), 5.0f);
    EXPECT_GT(audio.blocks(), 0);

    // Nothing drew into, moved or asked about a window that was already gone.
    for (const auto& error : windowtest::xErrors())
        EXPECT_TRUE(windowtest::isMissingWindowManagerAtom(error)) << windowtest::describe(error);
}
