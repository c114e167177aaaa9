// Writes the fuzzer's seed corpus: valid states of a fresh instance, after each factory preset,
// and with a display range set; and shapes no state of ours has, which a project file from a
// stranger may (deep nesting, huge numbers of attributes or children, long values, entities), so
// the fuzzer starts from them instead of never growing that far.
//
// Usage: tiru2_state_corpus DIR

#include "../HostileStates.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <string>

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

    // The envelope around raw text, as a host hands it over.
    auto writeText = [&](const std::string& text, const juce::String& name)
    {
        juce::MemoryOutputStream out;
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(text.size()));
        out.write(text.data(), text.size());
        out.writeByte(0);
        return dir.getChildFile(name).replaceWithData(out.getData(), out.getDataSize());
    };
    using hostile_states::nested;
    const std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE TIRU2EQState [<!ENTITY a \"aaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<TIRU2EQState><PARAM id=\"b1_gain\" value=\"&c;\"/></TIRU2EQState>";
    ok &= writeText(nested(100000), "shape-deep-100000.state");
    ok &= writeText(nested(7), "shape-deep-7.state");
    ok &= writeText(nested(8), "shape-deep-8.state");
    ok &= writeText(hostile_states::manyAttributes(20000), "shape-attributes-20000.state");
    ok &= writeText(hostile_states::manyChildren(20000), "shape-children-20000.state");
    ok &= writeText(hostile_states::longValue(100000), "shape-long-value.state");
    ok &= writeText(entities, "shape-entities.state");

    std::printf("tiru2_state_corpus: %s\n", ok ? "written" : "failed");
    return ok ? 0 : 1;
}
