#pragma once

#include <string>
#include <vector>

namespace windowtest
{
// One error the X server reported to this process.
struct XErrorRecord
{
    int errorCode = 0;
    int requestCode = 0;
    unsigned long resource = 0;
};

// Replaces Xlib's default error handler (which ends the process) with one that records the
// errors. JUCE leaves the handler to the host when it runs as a plug-in; a test is the host.
void recordXErrors();

// The errors recorded so far.
std::vector<XErrorRecord> xErrors();

// Whether an error is JUCE asking about a window-manager property with no window manager
// running: the property's atom was never interned, so JUCE passes None (0) and the server
// answers BadAtom. Harmless: a plug-in host without a window manager sees the same.
bool isMissingWindowManagerAtom(const XErrorRecord& error);

std::string describe(const XErrorRecord& error);
} // namespace windowtest
