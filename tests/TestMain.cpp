#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's parameter tree runs a timer, so the tests run on an initialised message thread.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
