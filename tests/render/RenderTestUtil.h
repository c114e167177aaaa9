#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <string>
#include <vector>

// Shared by the tests of tiru2-render: the renderer's path, child processes, scratch
// folders and WAV files.
namespace rendertest
{
// Path of the tiru2-render binary under test, from the test program's command line.
const std::string& rendererPath();
void setRendererPath(std::string path);

struct RunResult
{
    int code = -1; // exit status; 256 + signal number if the renderer was killed
    std::string out, err;

    std::vector<std::string> errLines() const;
};

// Starts the renderer with args (stdin from /dev/null); stdout and stderr go to files in logs.
struct Child
{
    int pid = -1;
    juce::File outLog, errLog;
};
Child start(const std::vector<std::string>& args, const juce::File& logs);
RunResult finish(const Child& child);
RunResult run(const std::vector<std::string>& args, const juce::File& logs);

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    const juce::File& get() const { return folder; }
    juce::File operator/(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

// Every name in a folder, hidden ones included, with each file's contents.
std::map<juce::String, juce::MemoryBlock> snapshot(const juce::File& folder);

struct Audio
{
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

// A deterministic test signal: a sine per channel plus noise, peaking near 0.9.
juce::AudioBuffer<float> testSignal(int channels, int length, unsigned seed);

// Writes a WAV or AIFF (by extension) file; bits 32 is float for WAV.
void writeAudio(const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits);
// Reads any WAV or AIFF file; empty samples when it cannot be read.
Audio readAudio(const juce::File& file);
} // namespace rendertest
