#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Offline rendering through an audio processor, the way a host bounces a track: the
// processor is prepared once, fed fixed-size blocks, and its reported latency is taken
// off the front so that the output lines up sample for sample with the input. The
// processor's tail is rendered after the input by feeding silence.
namespace render
{
// Peak and RMS of everything passed to add(), over all channels.
struct Level
{
    double peak = 0.0;
    double sumSquares = 0.0;
    juce::int64 count = 0; // samples summed, counting every channel

    void add(const float* const* channels, int numChannels, int start, int numSamples);
    double peakDb() const;
    double rmsDb() const;
};

// Fills channels[0 .. numChannels) with numSamples input samples taken from position.
using InputFn =
    std::function<bool(float* const* channels, int numChannels, juce::int64 position, int numSamples)>;
// Receives the next numSamples output samples of both output channels.
using OutputFn = std::function<bool(const float* const* channels, int numSamples)>;
// Told after every block how many output samples are done out of how many; false stops.
using ProgressFn = std::function<bool(juce::int64 done, juce::int64 total)>;

struct Job
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int inputChannels = 2; // 1 renders through the mono -> stereo layout
    juce::int64 inputLength = 0;
};

struct Report
{
    int latency = 0;               // samples taken off the front
    juce::int64 tail = 0;          // samples rendered after the input
    juce::int64 outputLength = 0;  // inputLength + tail
    juce::int64 outputWritten = 0; // less than outputLength only when stopped or failed
    bool latencyChanged = false;   // the processor reported a different latency afterwards
    bool stopped = false;          // the progress callback asked to stop
    Level input, output;
};

// Length of the tail rendered after the input: the processor's tail, at most a minute.
juce::int64 tailSamples(const juce::AudioProcessor& processor, double sampleRate);

// Sets the buses layout for job.inputChannels, prepares the processor, renders and releases
// it. The output always has two channels and job.inputLength + tail samples. Fails on an
// unsupported layout, a bad block size, or when input or output report an error;
// report.stopped tells a stop asked for by the progress callback (the result is then a failure).
juce::Result process(juce::AudioProcessor& processor, const Job& job, const InputFn& input,
                     const OutputFn& output, const ProgressFn& progress, Report& report);
} // namespace render
