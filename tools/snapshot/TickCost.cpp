// Measures what one 33 ms tick of the editor's timer costs on the message thread, with all
// 16 bands in use, the analyzer showing pre and post spectra and the demo programme playing:
//
//     tiru2-tick-cost [ticks]
//
// Between ticks the processor renders the next 33 ms of audio (not timed). Two figures are
// printed, as medians over the ticks: the timer callback alone (analyzer update, strip
// refresh, meters, captions) and the callback plus painting what it invalidates every tick
// (the response display and the two meters) into an image, as a window would.

#include "DemoSignal.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
void setPlain(EqProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int ticks = argc > 1 ? juce::jlimit(10, 100000, juce::String(argv[1]).getIntValue()) : 600;

    EqProcessor processor;
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        setPlain(processor, ids::band(b, "type"), static_cast<float>(b % 8));
        setPlain(processor, ids::band(b, "freq"), 30.0f * std::pow(1.5f, static_cast<float>(b)));
        setPlain(processor, ids::band(b, "gain"), b % 2 == 0 ? 3.0f : -4.0f);
        setPlain(processor, ids::band(b, "used"), 1.0f);
    }
    setPlain(processor, ids::analyzer, 0.0f); // pre + post

    constexpr double rate = 48000.0;
    constexpr int block = 1584; // 33 ms
    processor.setPlayConfigDetails(2, 2, rate, block);
    processor.prepareToPlay(rate, block);
    const auto demo = render::makeDemo(rate);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    int position = 0;
    auto play = [&]
    {
        if (position + block > demo.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, demo, ch, position, block);
        position += block;
        processor.processBlock(buffer, midi);
    };

    EqEditor editor(processor);
    editor.getDisplay().selectBand(3);
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    std::vector<double> tickOnly, tickAndPaint;
    for (int i = 0; i < ticks + 20; ++i)
    {
        play();
        auto start = std::chrono::steady_clock::now();
        editor.timerCallback();
        const double callback = msSince(start);

        start = std::chrono::steady_clock::now();
        {
            juce::Graphics g(image);
            for (juce::Component* c : std::initializer_list<juce::Component*>{
                     &editor.getDisplay(), &editor.getInMeter(), &editor.getOutMeter()})
            {
                juce::Graphics::ScopedSaveState state(g);
                g.reduceClipRegion(c->getBounds());
                g.setOrigin(c->getPosition());
                c->paintEntireComponent(g, false);
            }
        }
        const double painting = msSince(start);

        if (i >= 20) // the first ticks fill caches
        {
            tickOnly.push_back(callback);
            tickAndPaint.push_back(callback + painting);
        }
    }
    processor.releaseResources();

    std::printf("editor tick, 16 bands, analyzer pre+post, %d ticks:\n", ticks);
    std::printf("  timer callback:                        median %.3f ms\n", median(tickOnly));
    std::printf("  timer callback + display/meter paint:  median %.3f ms\n", median(tickAndPaint));
    return 0;
}
