// Writes the fuzzer's seed corpus: valid states of a fresh instance, after each factory preset,
// and with a display range set.
//
// Usage: tiru2_state_corpus DIR

#include "PluginProcessor.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tiru2_state_corpus DIR\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!dir.createDirectory())
        return 1;

    auto write = [&](EqProcessor& p, const juce::String& name)
    {
        juce::MemoryBlock state;
        p.getStateInformation(state);
        return dir.getChildFile(name).replaceWithData(state.getData(), state.getSize());
    };

    bool ok = true;
    {
        EqProcessor p;
        ok &= write(p, "fresh.state");
        p.setDisplayRange(30);
        ok &= write(p, "fresh-range30.state");
    }
    for (int i = 0; i < 17; ++i)
    {
        EqProcessor p;
        p.setCurrentProgram(i);
        if (i % 4 == 1)
            p.setDisplayRange(3);
        ok &= write(p, "preset" + juce::String(i) + ".state");
    }
    std::printf("tiru2_state_corpus: %s\n", ok ? "written" : "failed");
    return ok ? 0 : 1;
}
