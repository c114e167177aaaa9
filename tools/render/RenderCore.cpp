#include "RenderCore.h"

#include <cmath>

namespace render
{
namespace
{
double toDb(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}
} // namespace

void Level::add(const float* const* channels, int numChannels, int start, int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = channels[ch] + start;
        for (int i = 0; i < numSamples; ++i)
        {
            const double v = x[i];
            peak = std::max(peak, std::abs(v));
            sumSquares += v * v;
        }
    }
    count += static_cast<juce::int64>(numChannels) * numSamples;
}

double Level::peakDb() const
{
    return toDb(peak);
}

double Level::rmsDb() const
{
    return count > 0 ? toDb(std::sqrt(sumSquares / static_cast<double>(count))) : toDb(0.0);
}

juce::int64 tailSamples(const juce::AudioProcessor& processor, double sampleRate)
{
    const double seconds = processor.getTailLengthSeconds();
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0;
    return static_cast<juce::int64>(std::ceil(std::min(seconds, 60.0) * sampleRate - 1.0e-6));
}

juce::Result process(juce::AudioProcessor& processor, const Job& job, const InputFn& input,
                     const OutputFn& output, const ProgressFn& progress, Report& report)
{
    report = Report{};
    if (job.blockSize < 1 || job.inputChannels < 1 || job.inputChannels > 2 || job.inputLength < 0 ||
        !(job.sampleRate > 0.0))
        return juce::Result::fail("invalid render settings");

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(job.inputChannels == 1 ? juce::AudioChannelSet::mono()
                                                 : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!processor.setBusesLayout(layout))
        return juce::Result::fail("the processor does not accept the " +
                                  juce::String(job.inputChannels == 1 ? "mono" : "stereo") +
                                  " -> stereo layout");

    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(job.sampleRate, job.blockSize);
    processor.prepareToPlay(job.sampleRate, job.blockSize);

    report.latency = std::max(0, processor.getLatencySamples());
    report.tail = tailSamples(processor, job.sampleRate);
    report.outputLength = job.inputLength + report.tail;

    const juce::int64 total = report.outputLength + report.latency;
    juce::AudioBuffer<float> buffer(2, job.blockSize);
    juce::MidiBuffer midi;
    auto result = juce::Result::ok();

    for (juce::int64 pos = 0; pos < total;)
    {
        const int n = static_cast<int>(std::min<juce::int64>(job.blockSize, total - pos));
        const int fromInput = static_cast<int>(juce::jlimit<juce::int64>(0, n, job.inputLength - pos));

        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        if (fromInput > 0)
        {
            if (!input(buffer.getArrayOfWritePointers(), job.inputChannels, pos, fromInput))
            {
                result = juce::Result::fail("reading the input failed");
                break;
            }
            report.input.add(buffer.getArrayOfReadPointers(), job.inputChannels, 0, fromInput);
        }

        midi.clear();
        processor.processBlock(buffer, midi);

        // Output sample k of the file is processed sample k + latency.
        const int skip = static_cast<int>(juce::jlimit<juce::int64>(0, n, report.latency - pos));
        const int keep = n - skip;
        if (keep > 0)
        {
            const float* chans[2] = {buffer.getReadPointer(0, skip), buffer.getReadPointer(1, skip)};
            if (!output(chans, keep))
            {
                result = juce::Result::fail("writing the output failed");
                break;
            }
            report.output.add(chans, 2, 0, keep);
            report.outputWritten += keep;
        }

        pos += n;
        if (progress && !progress(report.outputWritten, report.outputLength))
        {
            report.stopped = true;
            result = juce::Result::fail("stopped");
            break;
        }
    }

    report.latencyChanged = std::max(0, processor.getLatencySamples()) != report.latency;
    processor.releaseResources();
    return result;
}
} // namespace render
