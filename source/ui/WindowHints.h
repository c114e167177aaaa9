#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// Tells the window manager, and any host that reads the hints of the window it embeds, that
// the peer's window cannot be resized: its minimum and maximum sizes become its present size.
// Hosts and window managers that honour the hints then keep it from being stretched. Does
// nothing where there is no X11 display. Returns whether the hints were set.
bool fixWindowSize(juce::ComponentPeer& peer);
} // namespace ui
