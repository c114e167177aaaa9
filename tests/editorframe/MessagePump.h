#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own message-loop step (its Linux message queue); the modal-loop helpers that wrap it
// are compiled out of this build.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
// Delivers the message thread's pending messages and timer callbacks for a while.
inline void pumpMessages(int milliseconds = 10)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace editortest
