// Measures what one 33 ms tick of the editor's timer costs on the message thread, painting
// included, the way a window pays for it:
//
//     tiru2-tick-cost [ticks]
//
// The editor is the top-level component of a window-like repaint (WindowRepaint.h): whatever
// the tick invalidates, by itself or through its children, is painted as one frame at the
// window's pixel scale, with the plate beneath whatever is not opaque. Two scenes:
//
//   playing  all 16 bands in use, band 4 selected, the analyzer showing pre and post spectra
//            and the demo programme running through the processor between ticks (not timed)
//   idle     the analyzer off and silence going through the processor, after the meters and
//            curves have settled: a still editor should not paint at all
//
// Per scene and scale (1 and 2) it prints the median and the 90th percentile of the thread
// CPU time per tick (callback plus frame), the share of ticks that painted anything and the
// mean painted area. CPU time of this thread leaves out time lost to other processes.

#include "DemoSignal.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "WindowRepaint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 1584; // 33 ms

void setPlain(EqProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1.0e3 + static_cast<double>(t.tv_nsec) * 1.0e-6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

struct Player
{
    explicit Player(EqProcessor& p)
        : processor(p)
        , demo(render::makeDemo(kRate))
        , buffer(2, kBlock)
    {
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
    }

    void play(bool silent)
    {
        if (position + kBlock > demo.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (silent)
                buffer.clear(ch, 0, kBlock);
            else
                buffer.copyFrom(ch, 0, demo, ch, position, kBlock);
        }
        position += kBlock;
        processor.processBlock(buffer, midi);
    }

    EqProcessor& processor;
    juce::AudioBuffer<float> demo;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int position = 0;
};

struct Figures
{
    double median = 0.0, p90 = 0.0;
    int painted = 0, ticks = 0;
    double meanPixels = 0.0;
};

Figures measure(EqEditor& editor, WindowRepaint& window, Player& player, bool silent, float scale, int ticks)
{
    std::vector<double> costs;
    Figures f;
    double pixels = 0.0;
    for (int i = 0; i < ticks; ++i)
    {
        player.play(silent);
        const auto start = threadCpuMs();
        editor.timerCallback();
        const auto area = window.flush(scale);
        costs.push_back(threadCpuMs() - start);
        if (area > 0)
            ++f.painted;
        pixels += static_cast<double>(area);
    }
    f.ticks = ticks;
    f.median = percentile(costs, 0.5);
    f.p90 = percentile(costs, 0.9);
    f.meanPixels = pixels / std::max(1, ticks);
    return f;
}

void print(const char* scene, float scale, const Figures& f)
{
    std::printf("  %-8s scale %.0f:  median %6.3f ms, 90%% %6.3f ms   painted %3d of %3d ticks, "
                "mean %8.0f px per tick\n",
                scene, static_cast<double>(scale), f.median, f.p90, f.painted, f.ticks, f.meanPixels);
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int ticks = argc > 1 ? juce::jlimit(10, 100000, juce::String(argv[1]).getIntValue()) : 300;

    EqProcessor processor;
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        setPlain(processor, ids::band(b, "type"), static_cast<float>(b % 8));
        setPlain(processor, ids::band(b, "freq"), 30.0f * std::pow(1.5f, static_cast<float>(b)));
        setPlain(processor, ids::band(b, "gain"), b % 2 == 0 ? 3.0f : -4.0f);
        setPlain(processor, ids::band(b, "used"), 1.0f);
    }
    Player player(processor);

    EqEditor editor(processor);
    editor.stopTimer();      // the ticks are driven here
    editor.setVisible(true); // repaints reach the window only from a visible component
    editor.getDisplay().selectBand(3);
    WindowRepaint window(editor);

    std::printf("editor tick as a window pays for it (callback + frame, thread CPU), %d ticks:\n", ticks);
    for (const float scale : {1.0f, 2.0f})
    {
        setPlain(processor, ids::analyzer, 0.0f); // pre + post
        editor.repaint();
        measure(editor, window, player, false, scale, 20); // caches fill
        print("playing", scale, measure(editor, window, player, false, scale, ticks));

        setPlain(processor, ids::analyzer, 2.0f);          // off
        measure(editor, window, player, true, scale, 100); // meters fall, spectra and curves settle
        print("idle", scale, measure(editor, window, player, true, scale, ticks));
    }
    processor.releaseResources();
    return 0;
}
