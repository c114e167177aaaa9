// Needs a real X display (CTest runs it on a private Xvfb): the editor as a window of its own,
// its size hints as the X server holds them, and its pop-up menus as desktop windows.

#include "DisplayTestHelpers.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "XErrors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace displaytest;
using editortest::pumpMessages;

namespace
{
// The size hints of a window as the X server holds them, read over a connection of our own.
struct SizeHints
{
    bool found = false;
    long flags = 0;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

SizeHints readSizeHints(juce::ComponentPeer& peer)
{
    SizeHints result;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return result;
    XSizeHints hints{};
    long supplied = 0;
    const auto window =
        static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle()));
    if (XGetWMNormalHints(display, window, &hints, &supplied) != 0)
        result = {true, hints.flags, hints.min_width, hints.min_height, hints.max_width, hints.max_height};
    XCloseDisplay(display);
    return result;
}

// The desktop windows that are neither the given component nor JUCE's hidden helpers.
std::vector<juce::Component*> otherWindows(const juce::Component& besides)
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != &besides && c->isShowing() && c->getWidth() > 50)
            windows.push_back(c);
    return windows;
}

bool pumpUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        pumpMessages(10);
    return condition();
}
} // namespace

TEST(WindowLook, EditorWindowCannotBeResizedAndItsMenusWearItsLook)
{
    windowtest::recordXErrors();
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "no X display: run this under Xvfb";

    EqProcessor processor;
    processor.setCurrentProgram(1);
    addBand(processor, 4, 0, 1000.0f, 3.0f);
    EqEditor editor(processor);
    editor.setTopLeftPosition(30, 30);
    editor.setVisible(true);
    editor.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    auto* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    pumpMessages(100); // the editor's timer sets the hints

    // Minimum and maximum size: the window's own.
    const auto hints = readSizeHints(*peer);
    ASSERT_TRUE(hints.found);
    EXPECT_NE(hints.flags & PMinSize, 0);
    EXPECT_NE(hints.flags & PMaxSize, 0);
    EXPECT_EQ(hints.minWidth, 1192);
    EXPECT_EQ(hints.maxWidth, 1192);
    EXPECT_EQ(hints.minHeight, 720);
    EXPECT_EQ(hints.maxHeight, 720);

    // JUCE rewrites the hints when it moves the window itself; they come back.
    editor.setTopLeftPosition(60, 50);
    pumpMessages(1300);
    const auto moved = readSizeHints(*peer);
    EXPECT_EQ(moved.maxWidth, 1192);
    EXPECT_EQ(moved.maxHeight, 720);

    // Each menu, opened as a real desktop window, uses the editor's look: its dark panel, not
    // JUCE's default blue-grey.
    const struct
    {
        const char* name;
        std::function<void()> open;
    } menus[] = {
        {"preset menu",
         [&]
         {
             auto& bar = editor.getPresetBar();
             bar.mouseDown(mouse(bar, bar.getLocalBounds().getCentre().toFloat()));
         }},
        {"band menu",
         [&]
         {
             editor.getDisplay().selectBand(4);
             editor.getDisplay().showMenu(4);
         }},
    };
    for (const auto& menu : menus)
    {
        SCOPED_TRACE(menu.name);
        menu.open();
        ASSERT_TRUE(pumpUntil([&] { return otherWindows(editor).size() == 1; }));
        auto* window = otherWindows(editor).front();
        EXPECT_NE(dynamic_cast<ui::VarloLook*>(&window->getLookAndFeel()), nullptr);
        const auto snapshot = window->createComponentSnapshot(window->getLocalBounds());
        // The panel's colour fills the menu's corner, just inside its border.
        const auto corner = snapshot.getPixelAt(3, 3);
        EXPECT_EQ(corner.getARGB(), juce::Colour(0xff1a1a1b).getARGB()) << corner.toString();
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(pumpUntil([&] { return otherWindows(editor).empty(); }));
    }

    for (const auto& error : windowtest::xErrors())
        EXPECT_TRUE(windowtest::isMissingWindowManagerAtom(error)) << windowtest::describe(error);
}
