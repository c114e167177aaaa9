/*
 * Supports the renderer tests: the renderer's path sits in a function-local static that main sets,
 * start launches the renderer with posix_spawn with stdin from /dev/null and stdout and stderr
 * sent to fresh log files, and finish waits for it, reads both logs and deletes them, so start
 * comes before finish and run chains the two. The rest are standalone helpers for mkdtemp scratch
 * folders, folder snapshots, a seeded test signal and WAV or AIFF files through JUCE.
 */
#include "RenderTestUtil.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// The test program's environment, handed to posix_spawn so the renderer inherits it.
extern char** environ;

namespace rendertest
{
namespace
{
std::string& renderer()
{
    // Empty unless main was given a path.
    static std::string path;
    return path;
}
} // namespace

const std::string& rendererPath()
{
    return renderer();
}

void setRendererPath(std::string path)
{
    renderer() = std::move(path);
}

std::vector<std::string> RunResult::errLines() const
{
    std::vector<std::string> lines;
    juce::StringArray parts;
    parts.addLines(juce::String(err));
    // Blank lines are dropped, so a trailing newline adds no empty entry.
    parts.removeEmptyStrings(false);
    for (const auto& p : parts)
        lines.push_back(p.toStdString());
    return lines;
}

Child start(const std::vector<std::string>& args, const juce::File& logs)
{
    Child child;
    child.outLog = logs.getNonexistentChildFile("stdout", ".txt");
    child.errLog = logs.getNonexistentChildFile("stderr", ".txt");

    std::vector<std::string> argStrings{rendererPath()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // argv points into argStrings, which stays alive until posix_spawn has returned; argv[0] is
    // the renderer path and the list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.outLog.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, child.errLog.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn rather than posix_spawnp, so the path is used as given with no PATH search; if
    // spawning fails pid stays -1 and finish returns the default result with code -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        child.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

RunResult finish(const Child& child)
{
    RunResult r;
    if (child.pid <= 0)
        return r;
    int status = 0;
    waitpid(child.pid, &status, 0);
    // A normal exit gives its status; death by a signal gives 256 plus the signal number, e.g. 265
    // for signal 9, which no exit status can reach.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    r.out = child.outLog.loadFileAsString().toStdString();
    r.err = child.errLog.loadFileAsString().toStdString();
    child.outLog.deleteFile();
    child.errLog.deleteFile();
    return r;
}

RunResult run(const std::vector<std::string>& args, const juce::File& logs)
{
    return finish(start(args, logs));
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp, so that test programs running side by side never share a folder.
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("tiru2-render-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp replaces the XXXXXX in place; if it fails, folder stays the default File and the
    // destructor deletes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        folder = juce::File(juce::String(pattern));
}

ScratchFolder::~ScratchFolder()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

std::map<juce::String, juce::MemoryBlock> snapshot(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> result;
    // Hidden files are listed too: the renderer's temporary files are hidden.
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
    {
        // Directories are listed with empty data, and the listing does not descend into them.
        juce::MemoryBlock data;
        if (entry.getFile().existsAsFile())
            entry.getFile().loadFileAsData(data);
        result.emplace(entry.getFile().getFileName(),
                       std::move(data)); // (moved: copying an empty block trips UBSan in JUCE)
    }
    return result;
}

juce::AudioBuffer<float> testSignal(int channels, int length, unsigned seed)
{
    juce::AudioBuffer<float> b(channels, length);
    juce::Random random(static_cast<juce::int64>(seed));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // A sine of amplitude 0.6 whose frequency grows with the channel (0.013 rad per sample
            // times channel + 1), plus uniform noise within ±0.3, so no sample exceeds 0.9; the
            // same seed always gives the same buffer.
            const double sine = 0.6 * std::sin(0.013 * (ch + 1) * i);
            b.setSample(ch, i, static_cast<float>(sine + 0.3 * (2.0 * random.nextDouble() - 1.0)));
        }
    return b;
}

void writeAudio(const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    // Deleted first because a FileOutputStream on an existing file appends to it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    // ASSERT_ failures return from this function at once, leaving the file absent or incomplete.
    ASSERT_TRUE(stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), rate, static_cast<unsigned>(samples.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // Released only once the writer exists: the writer then owns and deletes the stream, while on
    // failure the unique_ptr still deletes it.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()));
}

Audio readAudio(const juce::File& file)
{
    Audio a;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // An unreadable file leaves rate 0, bits 0 and an empty buffer.
    if (reader == nullptr)
        return a;
    a.rate = reader->sampleRate;
    a.bits = static_cast<int>(reader->bitsPerSample);
    a.isFloat = reader->usesFloatingPointData;
    a.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&a.samples, 0, a.samples.getNumSamples(), 0, true, true);
    return a;
}
} // namespace rendertest

// The renderer's path comes first on the command line, after Google Test's own options.
int main(int argc, char** argv)
{
    // Strips Google Test's options from argc and argv, which is what leaves the path at argv[1].
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        rendertest::setRendererPath(argv[1]);
    // JUCE stays initialised for the whole run, before any test starts, and is shut down when main
    // returns.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
