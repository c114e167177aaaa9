// Paint time of the response display at its editor size, and a picture of it.
//
//     tiru2_display_bench               median and worst of 200 paints at 1060 x 364: 16 used
//                                       bands of mixed shapes, a dynamic band selected, both
//                                       spectra on and the pointer read-out showing; painted
//                                       alone, and repainted in the editor as its window pays
//                                       for it (whatever lies beneath included), at scale 1
//                                       and 2
//     tiru2_display_bench --analyzer   the analyzer in the editor's window with pink noise playing:
//                                       the message thread's time per 33 ms frame, off, Post and
//                                       Pre+Post
//     tiru2_display_bench out.png       the display with the "Mix Bus: Bus Polish" preset, its
//                                       300 Hz bell made dynamic and selected, pink noise played

#include "../tools/snapshot/WindowRepaint.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor/EqDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
constexpr int kWidth = 1060, kHeight = 364;
constexpr int kPaints = 200;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1.0e3 + static_cast<double>(t.tv_nsec) * 1.0e-6;
}

void set(EqProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void setBand(EqProcessor& p, int band, int type, float freq, float gain, float q, int slope, int place)
{
    set(p, ids::band(band, "type"), static_cast<float>(type));
    set(p, ids::band(band, "freq"), freq);
    set(p, ids::band(band, "gain"), gain);
    set(p, ids::band(band, "q"), q);
    set(p, ids::band(band, "slope"), static_cast<float>(slope));
    set(p, ids::band(band, "place"), static_cast<float>(place));
    set(p, ids::band(band, "used"), 1.0f);
}

// Pink noise by Paul Kellet's filter bank over white noise, scaled to -18 dBFS RMS.
std::vector<float> pinkNoise(int length)
{
    juce::Random random(2024);
    std::vector<float> out(static_cast<size_t>(length));
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sumSquares = 0;
    for (auto& v : out)
    {
        const double white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        v = static_cast<float>(pink);
        sumSquares += pink * pink;
    }
    const double gain = std::pow(10.0, -18.0 / 20.0) / std::sqrt(sumSquares / length);
    for (auto& v : out)
        v = static_cast<float>(v * gain);
    return out;
}

// Plays pink noise through the processor for about a second, updating the analyzer at the
// editor's rate, so the rings, spectra and dynamic gains hold real values.
void playPinkNoise(EqProcessor& p, EqDisplay& display)
{
    p.prepareToPlay(kRate, kBlock);
    const auto noise = pinkNoise(static_cast<int>(kRate));
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    for (int start = 0; start + kBlock <= static_cast<int>(noise.size()); start += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, noise.data() + start, kBlock);
        p.processBlock(buffer, midi);
        sinceTick += kBlock;
        if (sinceTick >= 1584) // 33 ms
        {
            sinceTick = 0;
            display.tick();
        }
    }
}

juce::MouseEvent pointerAt(juce::Component& target, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            {},
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            at,
            now,
            1,
            false};
}

int writePicture(const juce::File& file)
{
    EqProcessor processor;
    processor.setCurrentProgram(15);
    const int bell = 2; // the preset's 300 Hz bell
    set(processor, ids::band(bell, "dyn"), 1.0f);
    set(processor, ids::band(bell, "thr"), -36.0f);
    set(processor, ids::band(bell, "range"), -4.0f);

    EqDisplay display(processor);
    display.setSize(kWidth, kHeight);
    display.selectBand(bell);
    playPinkNoise(processor, display);
    display.mouseMove(pointerAt(display, display.nodePos(bell) + juce::Point<float>(3.0f, 2.0f)));

    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    {
        juce::Graphics g(image);
        display.paint(g);
    }
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
    {
        std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf("wrote %s\n", file.getFullPathName().toRawUTF8());
    return 0;
}

int timePaints()
{
    EqProcessor processor;
    const struct
    {
        int type;
        float freq, gain, q;
        int slope, place;
    } bands[16] = {
        {2, 30, 0, 0.71f, 3, 0},    {1, 90, 3, 0.71f, 1, 0},    {0, 180, -2, 1.2f, 1, 1},
        {0, 350, 2.5f, 0.8f, 1, 0}, {5, 600, 0, 8, 2, 0},       {0, 1000, -4, 2, 1, 3},
        {7, 1500, 4, 1, 1, 0},      {0, 2500, 3, 1.5f, 1, 2},   {6, 3200, 0, 1, 4, 4},
        {0, 4200, -3, 4, 1, 0},     {3, 6000, 2, 0.71f, 5, 0},  {0, 8000, 1.5f, 0.5f, 1, 3},
        {0, 10000, -1.5f, 3, 1, 0}, {3, 12000, 2, 0.71f, 1, 4}, {4, 18000, 0, 0.71f, 7, 0},
        {0, 60, 1, 1, 1, 2},
    };
    for (int b = 0; b < 16; ++b)
        setBand(processor, b, bands[b].type, bands[b].freq, bands[b].gain, bands[b].q, bands[b].slope,
                bands[b].place);
    const int dynamic = 3;
    set(processor, ids::band(dynamic, "dyn"), 1.0f);
    set(processor, ids::band(dynamic, "thr"), -40.0f);
    set(processor, ids::band(dynamic, "range"), -5.0f);
    set(processor, ids::analyzer, 0.0f);

    EqDisplay display(processor);
    display.setSize(kWidth, kHeight);
    display.selectBand(dynamic);
    playPinkNoise(processor, display);
    display.mouseMove(pointerAt(display, {700.0f, 120.0f})); // a read-out over empty plot

    // Wall time, and the CPU time of this thread, which leaves out time lost to other
    // processes on a busy machine.
    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    std::vector<double> wall, cpu;
    for (int i = 0; i < 10 + kPaints; ++i)
    {
        const auto c0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        {
            juce::Graphics g(image);
            display.paint(g);
        }
        const auto t1 = std::chrono::steady_clock::now();
        const auto c1 = threadCpuMs();
        if (i >= 10) // after a few warm-up paints
        {
            wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            cpu.push_back(c1 - c0);
        }
    }
    for (auto* times : {&wall, &cpu})
        std::sort(times->begin(), times->end());
    std::printf("display paint %d x %d, %d paints\n", kWidth, kHeight, kPaints);
    std::printf("  wall time:   median %.3f ms, worst %.3f ms\n", wall[wall.size() / 2], wall.back());
    std::printf("  thread CPU:  median %.3f ms, worst %.3f ms\n", cpu[cpu.size() / 2], cpu.back());

    // The same display in the editor, repainted whole as a window repaints it.
    EqEditor editor(processor);
    editor.stopTimer();
    editor.setVisible(true);
    auto& inEditor = editor.getDisplay();
    inEditor.selectBand(dynamic);
    inEditor.mouseMove(pointerAt(inEditor, {700.0f, 120.0f}));
    WindowRepaint window(editor);
    for (const float scale : {1.0f, 2.0f})
    {
        cpu.clear();
        for (int i = 0; i < 10 + kPaints; ++i)
        {
            inEditor.repaint();
            const auto c0 = threadCpuMs();
            window.flush(scale);
            const auto c1 = threadCpuMs();
            if (i >= 10)
                cpu.push_back(c1 - c0);
        }
        std::sort(cpu.begin(), cpu.end());
        std::printf("display repainted in the editor's window, scale %.0f: thread CPU median %.3f ms, worst "
                    "%.3f ms\n",
                    static_cast<double>(scale), cpu[cpu.size() / 2], cpu.back());
    }
    return 0;
}

// The analyzer in the editor's window with real programme: pink noise is processed block by
// block, and every 33 ms the editor's timer runs and the window repaints what it invalidated,
// as it does on screen. Thread CPU per frame (the timer and the repaint), for the analyzer
// off, on Post and on Pre+Post, over 300 frames (10 s of audio); ms per frame / 33.3 ms is the
// share of a core the editor's message thread takes for it.
int timeAnalyzerFrames()
{
    EqProcessor processor;
    processor.setCurrentProgram(15);
    processor.prepareToPlay(kRate, kBlock);
    const auto noise = pinkNoise(static_cast<int>(kRate) * 2);
    EqEditor editor(processor);
    editor.stopTimer();
    editor.setVisible(true);
    WindowRepaint window(editor);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    size_t at = 0;
    auto playFrame = [&]
    {
        for (int done = 0; done < 1600; done += kBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample(ch, i, noise[(at + static_cast<size_t>(i)) % noise.size()]);
            at = (at + kBlock) % noise.size();
            processor.processBlock(buffer, midi);
        }
    };
    const char* const names[] = {"Pre+Post", "Post", "Off"};
    for (const int mode : {2, 1, 0})
    {
        set(processor, ids::analyzer, static_cast<float>(mode));
        std::vector<double> cpu;
        juce::int64 pixels = 0;
        for (int i = 0; i < 30 + 300; ++i)
        {
            playFrame();
            const auto c0 = threadCpuMs();
            editor.timerCallback();
            const auto painted = window.flush(1.0f);
            const auto c1 = threadCpuMs();
            if (i >= 30)
            {
                cpu.push_back(c1 - c0);
                pixels += painted;
            }
        }
        double sum = 0.0;
        for (const double c : cpu)
            sum += c;
        std::sort(cpu.begin(), cpu.end());
        std::printf(
            "analyzer %-8s pink noise, editor timer + window repaint: mean %.3f ms per frame (%.1f %% of a "
            "core at 30 Hz), median %.3f ms, worst %.3f ms, %lld pixels per frame\n",
            names[mode], sum / static_cast<double>(cpu.size()),
            100.0 * sum / static_cast<double>(cpu.size()) / 33.3, cpu[cpu.size() / 2], cpu.back(),
            static_cast<long long>(pixels / static_cast<juce::int64>(cpu.size())));
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc > 1 && juce::String(argv[1]) == "--analyzer")
        return timeAnalyzerFrames();
    if (argc > 1)
        return writePicture(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    return timePaints();
}
