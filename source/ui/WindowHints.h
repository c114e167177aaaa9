#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#if JUCE_LINUX || JUCE_BSD
struct _XDisplay; // Xlib's Display
#endif

namespace ui
{
// Tells the window manager, and any host that reads the hints of the window it embeds, that
// the peer's window cannot be resized: its minimum and maximum sizes become its present size.
// Hosts and window managers that honour the hints then keep it from being stretched. Does
// nothing where there is no X11 display. Returns whether the hints were set.
bool fixWindowSize(juce::ComponentPeer& peer);

// A round trip on JUCE's X11 connection (JUCE makes some, a tooltip window asks where the
// pointer is on every tick) reads the events that have arrived for the windows into Xlib's
// queue. An event loop that waits on the connection's socket (JUCE's own, or a host's driving a
// plug-in's) sees them only once more arrive: a pointer that left the window seems to stay, a
// key seems not pressed. windowEventsWaiting() tells whether any wait so (it reads nothing);
// dispatchWaitingWindowEvents() hands them to JUCE's handler as if the socket had woken it. Both
// on the message thread, the second from a message of its own: its events may close windows.
bool windowEventsWaiting();
void dispatchWaitingWindowEvents();

// Keeps a window's size fixed for the window's whole life. JUCE rewrites the hints (to a bare
// "user specified size") whenever it moves or sizes a window itself, which it does at moments
// of its own choosing (after a dialog has been open, for one); so this watches the window's
// WM_NORMAL_HINTS property on a connection of its own and sets the hints again as soon as
// anything else has changed them. keep() is meant to be called on every tick: while nothing
// changes it costs one non-blocking read of that connection and no round trip to the server.
class FixedWindowSize
{
public:
    FixedWindowSize();
    ~FixedWindowSize();

    // Watches peer's window (a new peer replaces the last one; nullptr stops watching) and sets
    // its hints again if they no longer fix its size. Returns whether it set them.
    bool keep(juce::ComponentPeer* peer);

    // Whether the peer's window can be seen: false while the host has hidden the window that
    // holds it (unmapped it) without closing the editor. True where there is no X11 display to
    // ask. A round trip to the server, on this object's connection: one on JUCE's would read the
    // events waiting for the window into Xlib's queue, where JUCE's event loop, which waits on
    // the connection's socket, sees them only once more arrive (a pointer that left the window
    // would then seem to stay until it came back).
    bool isViewable(juce::ComponentPeer& peer);

    // How often the hints have been set since construction.
    int timesSet() const noexcept { return sets; }

private:
#if JUCE_LINUX || JUCE_BSD
    ::_XDisplay* display(); // opened on first use; nullptr without an X11 display
#endif
    struct Connection;
    std::unique_ptr<Connection> connection;
    const juce::ComponentPeer* watched = nullptr;
    juce::pointer_sized_uint window = 0;
    int sets = 0;

    JUCE_DECLARE_NON_COPYABLE(FixedWindowSize)
};
} // namespace ui
