// Paints the editor into a PNG without a window or a host, after about a second of the
// built-in demo programme has run through the processor so the meters and the analyzer
// show live values:
//
//     tiru2-snapshot OUT.png [--preset N|"Category: Name"] [--scale S] [--band N]
//
// --preset loads a factory preset by number (0..16) or by its program name (case is
// ignored); --scale paints at S times the editor's size (1 by default, up to 4); --band
// selects band N (1..16) on the display, so the band strip shows its controls.

#include "DemoSignal.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <cstdio>

namespace
{
int fail(const juce::String& message)
{
    std::fprintf(stderr, "tiru2-snapshot: %s\n", message.toRawUTF8());
    return 1;
}

int findPreset(EqProcessor& processor, const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.containsOnly("0123456789") && trimmed.isNotEmpty())
    {
        const int index = trimmed.getIntValue();
        return index < processor.getNumPrograms() ? index : -1;
    }
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName(i).equalsIgnoreCase(trimmed))
            return i;
    return -1;
}

// Runs the demo through the processor in 512-sample blocks, as a host would.
void runAudio(EqProcessor& processor, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    processor.setPlayConfigDetails(2, 2, rate, block);
    processor.prepareToPlay(rate, block);

    const auto demo = render::makeDemo(rate);
    const int total = juce::jmin(demo.getNumSamples(), static_cast<int>(seconds * rate));
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= total; start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, demo, ch, start, block);
        processor.processBlock(buffer, midi);
    }
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::String out, preset;
    float scale = 1.0f;
    int band = -1;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--preset" && hasValue)
            preset = argv[++i];
        else if (arg == "--scale" && hasValue)
            scale = juce::String(argv[++i]).getFloatValue();
        else if (arg == "--band" && hasValue)
            band = juce::String(argv[++i]).getIntValue() - 1;
        else if (arg.startsWith("-") || out.isNotEmpty())
            return fail(
                "usage: tiru2-snapshot OUT.png [--preset N|\"Category: Name\"] [--scale S] [--band N]");
        else
            out = arg;
    }
    if (out.isEmpty())
        return fail("usage: tiru2-snapshot OUT.png [--preset N|\"Category: Name\"] [--scale S] [--band N]");
    if (!(scale >= 0.25f && scale <= 4.0f))
        return fail("--scale takes a value from 0.25 to 4");
    if (band < -1 || band >= ids::kNumBands)
        return fail("--band takes a band number from 1 to 16");

    EqProcessor processor;
    if (preset.isNotEmpty())
    {
        const int index = findPreset(processor, preset);
        if (index < 0)
            return fail("there is no preset \"" + preset + "\"");
        processor.setCurrentProgram(index);
    }

    runAudio(processor, 1.0);

    {
        EqEditor editor(processor);
        if (band >= 0)
            editor.getDisplay().selectBand(band);
        for (int tick = 0; tick < 8; ++tick)
            editor.timerCallback();

        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(out);
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            return fail("cannot write " + file.getFullPathName());
        std::printf("%s: %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    }
    processor.releaseResources();
    return 0;
}
