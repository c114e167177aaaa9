// End-to-end tests of tiru2-render: the binary is run as a user would run it.

#include "PluginProcessor.h"
#include "RenderTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

using namespace rendertest;

namespace
{
// Columns of a listing row: separated by two spaces or more.
juce::StringArray columns(const juce::String& line)
{
    juce::StringArray result;
    juce::String rest = line.trim();
    while (rest.isNotEmpty())
    {
        const int gap = rest.indexOf("  ");
        result.add(gap < 0 ? rest : rest.substring(0, gap));
        rest = gap < 0 ? juce::String() : rest.substring(gap).trimStart();
    }
    return result;
}

juce::StringArray lines(const std::string& text)
{
    juce::StringArray result;
    result.addLines(juce::String(text));
    result.removeEmptyStrings(false);
    return result;
}

double rmsDb(const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += static_cast<double>(b.getSample(ch, i)) * b.getSample(ch, i);
    return 10.0 * std::log10(sum / (b.getNumChannels() * b.getNumSamples()));
}

juce::MemoryBlock bytes(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data;
}

bool hasTemporaryFile(const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, ".*.tmp-*", juce::File::findFiles))
        if (entry.getFile().exists())
            return true;
    return false;
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return false;
    return true;
}

// Plain value of a parameter of a state file, read back through the processor.
class LoadedState
{
public:
    explicit LoadedState(const juce::File& file)
    {
        juce::MemoryBlock data;
        loaded = file.loadFileAsData(data) &&
                 processor.restoreState(data.getData(), static_cast<int>(data.getSize()));
    }

    float plain(const juce::String& id)
    {
        auto* p = processor.apvts.getParameter(id);
        return p == nullptr ? std::nanf("") : p->convertFrom0to1(p->getValue());
    }

    bool loaded = false;
    EqProcessor processor;
};

class RenderCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(rendererPath().empty()) << "give the path of tiru2-render";
        ASSERT_TRUE(work.get().isDirectory() && logs.get().isDirectory());
        // The user's own presets come from here: an empty folder unless a test writes some.
        ::setenv("XDG_DATA_HOME", (work / "data").getFullPathName().toRawUTF8(), 1);
    }

    std::string path(const juce::String& name) const { return (work / name).getFullPathName().toStdString(); }
    RunResult render(const std::vector<std::string>& args) const { return run(args, logs.get()); }

    ScratchFolder work, logs;
};
} // namespace

TEST_F(RenderCli, HelpPrintsUsage)
{
    const auto r = render({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: tiru2-render [IN.wav] OUT.wav"), std::string::npos);
    for (const char* option : {"--save-state FILE", "--import-eq FILE", "--export-eq FILE", "--plot OUT.png",
                               "--plot-size WxH", "--response OUT.txt", "--resolution N", "--rate HZ"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(r.err, "");
}

TEST_F(RenderCli, ListParamsShowsEveryParameterInHostOrder)
{
    const auto r = render({"--list-params"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");

    EqProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), 184);
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 1 + 184);
    EXPECT_EQ(columns(rows[0]).joinIntoString("|"), "ID|Name|Range|Default|Unit|Default text|Items");

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        const auto& row = rows[i + 1];
        EXPECT_EQ(columns(row)[0], p->getParameterID()) << row;
        EXPECT_TRUE(row.contains("  " + p->getName(256) + "  ")) << row;
        EXPECT_TRUE(row.contains("  " + p->getText(p->getDefaultValue(), 0))) << row;
    }

    EXPECT_EQ(columns(rows[4]).joinIntoString("|"), "b1_freq|Band 1 Frequency|10 .. 30000|80|Hz|80.0 Hz");
    EXPECT_EQ(columns(rows[3]).joinIntoString("|"),
              "b1_type|Band 1 Shape|0 .. 7|0|Bell|Bell, Low Shelf, Low Cut, High Shelf, High Cut, Notch, "
              "Band Pass, Tilt");
    EXPECT_EQ(columns(rows[184]).joinIntoString("|"), "compare|Compare (Dry)|off/on|off|Off");
}

TEST_F(RenderCli, ListPresetsShowsTheFactoryProgramsWithTheirNumbers)
{
    const auto r = render({"--list-presets"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");

    EqProcessor processor;
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(rows[i].trim(), juce::String(i) + "  " + processor.getProgramName(i));
    EXPECT_EQ(rows[4].trim(), "4  Vocals: Telephone");
}

TEST_F(RenderCli, DemoRendersThroughTheTelephonePreset)
{
    const auto r = render({path("telephone.wav"), "--preset", "Vocals: Telephone"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("preset      4  Vocals: Telephone"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("latency     0 samples"), std::string::npos) << r.out;

    // Eight seconds of demo plus the 0.5 s tail, stereo, 24-bit at 48 kHz.
    const auto telephone = readAudio(work / "telephone.wav");
    EXPECT_EQ(telephone.rate, 48000.0);
    EXPECT_EQ(telephone.bits, 24);
    EXPECT_FALSE(telephone.isFloat);
    EXPECT_EQ(telephone.samples.getNumChannels(), 2);
    EXPECT_EQ(telephone.samples.getNumSamples(), (8 * 48000) + 24000);

    // The same preset by number renders the same file.
    ASSERT_EQ(render({path("by-number.wav"), "--preset", "4"}).code, 0);
    EXPECT_EQ(bytes(work / "by-number.wav"), bytes(work / "telephone.wav"));

    // The demo itself: the same on every run, stereo, peaking at -6 dBFS; the band-limited
    // preset takes a good part of its energy away.
    ASSERT_EQ(render({path("flat-1.wav")}).code, 0);
    ASSERT_EQ(render({path("flat-2.wav")}).code, 0);
    EXPECT_EQ(bytes(work / "flat-1.wav"), bytes(work / "flat-2.wav"));
    const auto flat = readAudio(work / "flat-1.wav");
    ASSERT_EQ(flat.samples.getNumSamples(), telephone.samples.getNumSamples());
    EXPECT_NEAR(20.0 * std::log10(flat.samples.getMagnitude(0, flat.samples.getNumSamples())), -6.0, 0.01);
    EXPECT_GT(flat.samples.getRMSLevel(0, 0, 48000 * 8), 0.02f);
    EXPECT_GT(flat.samples.getRMSLevel(1, 0, 48000 * 8), 0.02f);
    bool channelsDiffer = false;
    for (int i = 0; i < flat.samples.getNumSamples() && !channelsDiffer; ++i)
        channelsDiffer = flat.samples.getSample(0, i) != flat.samples.getSample(1, i);
    EXPECT_TRUE(channelsDiffer);
    EXPECT_LT(rmsDb(telephone.samples), rmsDb(flat.samples) - 3.0);
}

// At default settings the processor leaves the signal alone, so the output is the input,
// sample for sample, followed by half a second of silence.
struct IdentityCase
{
    const char* name;
    const char* file;
    int channels;
    double rate;
    int inputBits;
    std::vector<std::string> options;
    int outputBits;
    bool outputFloat;
};

TEST_F(RenderCli, DefaultSettingsReproduceTheInput)
{
    const IdentityCase cases[] = {
        {"float, odd block size", "float.wav", 2, 44100.0, 32, {"--bits", "32f", "--block", "333"}, 32, true},
        {"24-bit in, default format out", "pcm24.wav", 2, 48000.0, 24, {}, 24, false},
        {"16-bit in and out", "pcm16.wav", 2, 96000.0, 16, {"--bits", "16"}, 16, false},
        {"mono through mono -> stereo", "mono.wav", 1, 48000.0, 24, {"--bits", "32f"}, 32, true},
        {"AIFF in, one-sample blocks", "input.aiff", 2, 22050.0, 24, {"--block", "1"}, 24, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int length = static_cast<int>(c.rate / 4) + 7;
        writeAudio(work / c.file, testSignal(c.channels, length, 7), c.rate, c.inputBits);
        const auto input = readAudio(work / c.file);
        ASSERT_EQ(input.samples.getNumSamples(), length);

        std::vector<std::string> args{path(c.file), path("out.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = render(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");

        const auto output = readAudio(work / "out.wav");
        EXPECT_EQ(output.rate, c.rate);
        EXPECT_EQ(output.bits, c.outputBits);
        EXPECT_EQ(output.isFloat, c.outputFloat);
        ASSERT_EQ(output.samples.getNumChannels(), 2);
        ASSERT_EQ(output.samples.getNumSamples(), length + static_cast<int>(c.rate / 2));

        int mismatches = 0, tailNonZero = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int src = std::min(ch, c.channels - 1);
            for (int i = 0; i < length; ++i)
                mismatches += output.samples.getSample(ch, i) != input.samples.getSample(src, i);
            for (int i = length; i < output.samples.getNumSamples(); ++i)
                tailNonZero += output.samples.getSample(ch, i) != 0.0f;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(tailNonZero, 0);
    }
}

// Linear phase delays by its reported latency; the renderer takes that off, so with every band
// off the output lines up with the input, within the float rounding of two FFT convolutions.
TEST_F(RenderCli, LinearPhaseRenderLinesUpWithTheInput)
{
    const std::pair<double, const char*> cases[] = {{48000.0, "512"}, {96000.0, "100"}};
    for (const auto& [rate, block] : cases)
    {
        SCOPED_TRACE(rate);
        const int length = static_cast<int>(rate) + 11;
        writeAudio(work / "lin.wav", testSignal(2, length, 5), rate, 32);
        const auto input = readAudio(work / "lin.wav");
        const auto r =
            render({path("lin.wav"), path("out.wav"), "--set", "phase=1", "--bits", "32f", "--block", block});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(rate > 50000 ? "latency     16384 samples" : "latency     8192 samples"),
                  std::string::npos)
            << r.out;

        const auto output = readAudio(work / "out.wav");
        ASSERT_EQ(output.samples.getNumSamples(), length + static_cast<int>(rate / 2));
        float worst = 0.0f, tail = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
                worst = std::max(worst,
                                 std::abs(output.samples.getSample(ch, i) - input.samples.getSample(ch, i)));
            for (int i = length; i < output.samples.getNumSamples(); ++i)
                tail = std::max(tail, std::abs(output.samples.getSample(ch, i)));
        }
        EXPECT_LT(worst, 2e-6f);
        EXPECT_LT(tail, 2e-6f);
    }
}

// --set values in plain units, taking effect after --preset wherever they stand, later ones
// winning; checked in the state written by --save-state (no audio file: state only).
TEST_F(RenderCli, SetTakesPlainUnitsAfterThePreset)
{
    struct SetCase
    {
        const char* assignment; // empty: a value left by the preset
        const char* id;         // nullptr: not checked
        float expected;
    };
    const SetCase cases[] = {
        {"b3_freq=700", "b3_freq", 700.0f}, // given before --preset below
        {"b2_freq=2.5kHz", "b2_freq", 2500.0f},
        {"b2_gain=-3dB", "b2_gain", -3.0f},
        {"b2_q=0.025", "b2_q", 0.025f},
        {"mix=50%", "mix", 50.0f},
        {"output=-6", "output", -6.0f},
        {"b5_type=low cut", "b5_type", 2.0f},
        {"b5_used=on", "b5_used", 1.0f},
        {"b1_slope=96 dB/oct", "b1_slope", 7.0f},
        {"character=WARM", "character", 2.0f},
        {"b6_gain=1", nullptr, 0.0f}, // replaced by the next one
        {"b6_gain=+2.5 dB", "b6_gain", 2.5f},
        {"", "b1_type", 2.0f}, // Telephone: low cut at 500 Hz, 24 dB/oct
        {"", "b1_freq", 500.0f},
        {"", "b3_type", 4.0f},
    };

    std::vector<std::string> args{"--save-state",      path("state.bin"), "--set",
                                  cases[0].assignment, "--preset",        "vocals: telephone"};
    for (const auto& c : cases)
        if (c.assignment != cases[0].assignment && *c.assignment != 0)
            args.insert(args.end(), {"--set", c.assignment});

    const auto r = render(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("set         b2_freq = 2.50 kHz"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("state saved"), std::string::npos) << r.out;

    LoadedState state(work / "state.bin");
    ASSERT_TRUE(state.loaded);
    for (const auto& c : cases)
    {
        if (c.id != nullptr)
        {
            EXPECT_FLOAT_EQ(state.plain(c.id), c.expected) << c.id;
        }
    }
}

TEST_F(RenderCli, SavedStateRoundTrips)
{
    ASSERT_EQ(render({path("a.wav"), "--preset", "Bass: Bass Weight", "--set", "b2_gain=4.5", "--set",
                      "character=subtle", "--save-state", path("a.state")})
                  .code,
              0);
    const auto r = render({path("b.wav"), "--state", path("a.state"), "--save-state", path("b.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("state       "), std::string::npos) << r.out;

    // Restoring the state renders the same audio and saves the same parameters.
    EXPECT_TRUE(sameSamples(readAudio(work / "a.wav").samples, readAudio(work / "b.wav").samples));
    LoadedState a(work / "a.state"), b(work / "b.state");
    ASSERT_TRUE(a.loaded && b.loaded);
    EXPECT_FLOAT_EQ(a.plain("b2_gain"), 4.5f);
    EXPECT_FLOAT_EQ(a.plain("character"), 1.0f);
    for (auto* p : a.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        EXPECT_EQ(ranged->getValue(), b.processor.apvts.getParameter(ranged->getParameterID())->getValue())
            << ranged->getParameterID();
    }

    // --state comes before --preset whatever the order they are given in.
    ASSERT_EQ(render({"--preset", "0", "--state", path("a.state"), "--save-state", path("c.state")}).code, 0);
    LoadedState c(work / "c.state");
    ASSERT_TRUE(c.loaded);
    EXPECT_FLOAT_EQ(c.plain("b2_gain"), 0.0f);
    EXPECT_FLOAT_EQ(c.plain("b1_used"), 0.0f);
}

// Every bad command line gets one line on stderr and a non-zero exit, and leaves the folder
// as it was: no output, no temporary file, an existing output untouched.
TEST_F(RenderCli, ErrorsLeaveEveryFileAsItWas)
{
    struct ErrorCase
    {
        std::vector<std::string> args; // {in}, {out} and {dir} are replaced
        int code;
        const char* message; // part of the error line
    };
    const ErrorCase cases[] = {
        {{"{dir}/missing.wav", "{out}"}, 1, "does not exist"},
        {{"{dir}/folder", "{out}"}, 1, "is a folder"},
        {{"{dir}/text.wav", "{out}"}, 1, "is not a WAV or AIFF audio file"},
        {{"{dir}/three.wav", "{out}"}, 1, "has 3 channels"},
        {{"{in}", "{in}"}, 1, "the output file is the input file"},
        {{"{in}", "{dir}/folder/../in.wav"}, 1, "the output file is the input file"},
        {{"{in}", "{dir}/link.wav"}, 1, "the output file is the input file"},
        {{"{in}", "{dir}/nowhere/out.wav"}, 1, "does not exist"},
        {{"{out}", "--preset", "Vocals: Megaphone"}, 1, "unknown preset 'Vocals: Megaphone'"},
        {{"{out}", "--preset", "17"}, 1, "no preset number 17"},
        {{"{out}", "--set", "b17_freq=100"}, 1, "unknown parameter 'b17_freq'"},
        {{"{out}", "--set", "b1_freq=loud"}, 1, "b1_freq: 'loud' is not a number"},
        {{"{out}", "--set", "b1_freq"}, 1, "expected ID=VALUE"},
        {{"{out}", "--set", "b1_gain=3Hz"}, 1, "the unit must be dB"},
        {{"{out}", "--set", "b1_freq=40kHz"}, 1, "40000 Hz is outside 10 .. 30000 Hz"},
        {{"{out}", "--set", "mix=-1"}, 1, "outside 0 .. 100%"},
        {{"{out}", "--set", "b1_type=Sine"}, 1, "'Sine' is not an item"},
        {{"{out}", "--set", "b1_slope=8"}, 1, "item 8 is outside 0 .. 7"},
        {{"{out}", "--set", "b1_used=maybe"}, 1, "not a switch value"},
        {{"{out}", "--state", "{dir}/text.wav"}, 1, "was rejected by the processor"},
        {{"{out}", "--state", "{dir}/missing.state"}, 1, "does not exist"},
        {{"{in}", "{out}", "--save-state", "{in}"}, 1, "would overwrite the input file"},
        {{"{out}", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"{out}", "--block"}, 2, "--block needs a value"},
        {{"{out}", "--preset", "--set", "mix=50"}, 2, "--preset needs a value"},
        {{"{out}", "--block", "0"}, 2, "not a block size"},
        {{"{out}", "--block", "65537"}, 2, "not a block size"},
        {{"{out}", "--block", "64k"}, 2, "not a block size"},
        {{"{out}", "--bits", "20"}, 2, "not 16, 24 or 32f"},
        {{"{out}", "--bits", "16", "--bits", "24"}, 2, "given twice"},
        {{"{in}", "{out}", "{dir}/third.wav"}, 2, "too many files"},
        {{}, 2, "no output file given"},
        {{"--list-params", "{out}"}, 2, "take no other arguments"},
        {{"{out}", "--import-eq", "{dir}/missing.txt"},
         1,
         "--import-eq: file '{dir}/missing.txt' does not exist"},
        {{"--import-eq", "{dir}/folder", "--plot", "{dir}/p.png"},
         1,
         "--import-eq: '{dir}/folder' is a folder"},
        {{"{out}", "--import-eq", "{dir}/bad.txt", "--export-eq", "{dir}/e.txt"},
         1,
         "'{dir}/bad.txt' line 2: found filter type 'xx', expected a filter type"},
        {{"--import-eq", "{dir}/text.wav", "--plot", "{dir}/p.png"},
         1,
         "line 1: found 'not audio', expected"},
        {{"--response", "{dir}/folder"}, 1, "--response: '{dir}/folder' is a folder"},
        {{"--export-eq", "{dir}/nowhere/e.txt"}, 1, "--export-eq: folder '{dir}/nowhere' does not exist"},
        {{"{in}", "{out}", "--plot", "{in}"}, 1, "--plot would overwrite 'in.wav'"},
        {{"--plot", "{dir}/p.png", "--response", "{dir}/p.png"}, 1, "--response would overwrite 'p.png'"},
        {{"--plot", "{dir}/p.png", "--plot-size", "10x10"}, 2, "--plot-size: '10x10' is not a size"},
        {{"--plot", "{dir}/p.png", "--plot-size", "wide"}, 2, "--plot-size: 'wide' is not a size"},
        {{"--response", "{dir}/r.txt", "--plot-size", "800x400"}, 2, "--plot-size needs --plot"},
        {{"--response", "{dir}/r.txt", "--rate", "100"}, 2, "--rate: '100' is not a sample rate"},
        {{"{out}", "--rate", "44100"}, 2, "--rate needs --plot or --response"},
        {{"--response", "{dir}/r.txt", "--resolution", "0"},
         2,
         "--resolution: '0' is not a number of points"},
        {{"--plot", "{dir}/p.png", "--resolution", "12"}, 2, "--resolution needs --response"},
        {{"--plot", "{dir}/p.png", "--fit-rate", "48000"}, 2, "--fit-rate needs --import-eq"},
        {{"--import-eq", "{dir}/bad.txt", "--fit-rate", "48k"}, 2, "--fit-rate: '48k' is not a sample rate"},
    };

    writeAudio(work / "in.wav", testSignal(2, 1000, 1), 48000.0, 24);
    writeAudio(work / "three.wav", testSignal(3, 1000, 2), 48000.0, 24);
    (work / "text.wav").replaceWithText("not audio\n");
    (work / "bad.txt").replaceWithText("Preamp: -1 dB\nFilter 1: ON XX Fc 100 Hz Gain 1 dB Q 1\n");
    (work / "folder").createDirectory();
    ASSERT_TRUE((work / "in.wav").createSymbolicLink(work / "link.wav", true));

    for (const bool outputExists : {false, true})
    {
        if (outputExists)
            (work / "out.wav").replaceWithText("an earlier render\n");
        const auto before = snapshot(work.get());

        for (const auto& c : cases)
        {
            std::vector<std::string> args;
            for (const auto& a : c.args)
                args.push_back(juce::String(a)
                                   .replace("{in}", path("in.wav"))
                                   .replace("{out}", path("out.wav"))
                                   .replace("{dir}", work.get().getFullPathName())
                                   .toStdString());
            const auto r = render(args);
            std::string what;
            for (const auto& a : c.args)
                what += a + " ";
            SCOPED_TRACE(what + (outputExists ? " (output exists)" : ""));

            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.out, "");
            const auto errLines = r.errLines();
            EXPECT_EQ(errLines.size(), 1u) << r.err;
            const auto line = errLines.empty() ? std::string() : errLines[0];
            EXPECT_EQ(line.rfind("tiru2-render: error: ", 0), 0u) << line;
            const auto message =
                juce::String(c.message).replace("{dir}", work.get().getFullPathName()).toStdString();
            EXPECT_NE(line.find(message), std::string::npos) << line;
            EXPECT_TRUE(snapshot(work.get()) == before);
        }
    }
}

// An interrupted render removes its temporary file and leaves the earlier output alone.
TEST_F(RenderCli, InterruptedRenderLeavesNothingBehind)
{
    writeAudio(work / "long.wav", testSignal(1, 48000 * 60, 3), 48000.0, 16);
    (work / "out.wav").replaceWithText("an earlier render\n");
    const auto before = snapshot(work.get());

    // One-sample blocks keep the render busy long enough to be caught in the middle.
    auto child = start({path("long.wav"), path("out.wav"), "--block", "1"}, logs.get());
    ASSERT_GT(child.pid, 0);
    bool sawTemporary = false;
    for (int i = 0; i < 20000 && !sawTemporary; ++i)
    {
        sawTemporary = hasTemporaryFile(work.get());
        if (!sawTemporary)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(child.pid, SIGINT);
    const auto r = finish(child);

    EXPECT_TRUE(sawTemporary);
    EXPECT_EQ(r.code, 128 + SIGINT);
    const auto errLines = r.errLines();
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    EXPECT_NE(errLines[0].find("tiru2-render: error: interrupted"), std::string::npos) << errLines[0];
    EXPECT_TRUE(snapshot(work.get()) == before);
}

// --set reaches the audio: -6 dB of output gain halves every sample.
TEST_F(RenderCli, OutputGainScalesTheRender)
{
    writeAudio(work / "in.wav", testSignal(2, 4800, 5), 48000.0, 32);
    ASSERT_EQ(render({path("in.wav"), path("plain.wav"), "--bits", "32f"}).code, 0);
    ASSERT_EQ(render({path("in.wav"), path("down.wav"), "--bits", "32f", "--set", "output=-6"}).code, 0);
    const auto plain = readAudio(work / "plain.wav");
    const auto down = readAudio(work / "down.wav");
    ASSERT_EQ(plain.samples.getNumSamples(), down.samples.getNumSamples());

    const double expected = std::pow(10.0, -6.0 / 20.0);
    int outside = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            if (std::abs(plain.samples.getSample(ch, i)) > 0.01f)
                outside += std::abs(down.samples.getSample(ch, i) / plain.samples.getSample(ch, i) -
                                    expected) > 1.0e-3;
    EXPECT_EQ(outside, 0);
}

TEST_F(RenderCli, UserPresetsAreListedAndLoadedBesideBadFiles)
{
    // A preset written by hand, as a script would, beside files that are not presets.
    const auto folder = work / "data/TIRU2 EQ/Presets";
    const juce::String category(juce::CharPointer_UTF8("Stimme \xc3\x9c"));
    const juce::String name(juce::CharPointer_UTF8("Clart\xc3\xa9 \xe2\x80\x93 Lead"));
    ASSERT_TRUE(folder.getChildFile(category).createDirectory());
    const auto presetFile = folder.getChildFile(category).getChildFile(name + ".tiru2preset");
    ASSERT_TRUE(presetFile.replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>
<TIRU2EQState>
  <PARAM id="b1_used" value="1"/>
  <PARAM id="b1_type" value="4"/>
  <PARAM id="b1_freq" value="1000"/>
  <PARAM id="output" value="-6"/>
  <PARAM id="phase" value="1"/>
</TIRU2EQState>
)"));
    const auto user = folder.getChildFile("User");
    ASSERT_TRUE(user.createDirectory());
    ASSERT_TRUE(user.getChildFile("Damaged.tiru2preset").replaceWithText("<TIRU2EQState><PARAM id="));
    ASSERT_TRUE(user.getChildFile("Empty.tiru2preset").create());
    ASSERT_TRUE(user.getChildFile("Huge.tiru2preset")
                    .replaceWithText(juce::String::repeatedString("<!-- ------------ -->\n", 50000)));

    auto r = render({"--list-presets"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows[17], "user " + category + ": " + name);
    const auto warnings = lines(r.err);
    ASSERT_EQ(warnings.size(), 3) << r.err;
    for (const char* bad : {"Damaged", "Empty", "Huge"})
        EXPECT_TRUE(juce::String(r.err).contains(juce::String(bad) + ".tiru2preset: ")) << bad;

    // By "Category: Name", by the name alone and by the file: the same values, phase kept as it was.
    const std::vector<std::vector<std::string>> ways = {
        {"--preset", (category + ": " + name).toStdString()},
        {"--preset", name.toStdString()},
        {"--preset-file", presetFile.getFullPathName().toStdString()}};
    for (const auto& way : ways)
    {
        const auto state = path("user.state");
        r = render({way[0], way[1], "--save-state", state});
        ASSERT_EQ(r.code, 0) << way[1] << ": " << r.err;
        LoadedState loaded(work / "user.state");
        ASSERT_TRUE(loaded.loaded);
        EXPECT_EQ(loaded.plain("b1_used"), 1.0f) << way[1];
        EXPECT_EQ(loaded.plain("b1_type"), 4.0f) << way[1];
        EXPECT_FLOAT_EQ(loaded.plain("b1_freq"), 1000.0f) << way[1];
        EXPECT_FLOAT_EQ(loaded.plain("output"), -6.0f) << way[1];
        EXPECT_EQ(loaded.plain("phase"), 0.0f) << "presets never change the phase mode";
    }

    // A factory name still means the factory preset.
    r = render({"--preset", "Telephone", "--save-state", path("factory.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FLOAT_EQ(LoadedState(work / "factory.state").plain("b1_freq"), 500.0f);

    // A damaged file is an error and nothing is written.
    const auto before = snapshot(work.get());
    for (const char* bad : {"Damaged", "Empty", "Huge"})
    {
        r = render({"--preset-file",
                    user.getChildFile(juce::String(bad) + ".tiru2preset").getFullPathName().toStdString(),
                    path("out.wav"), "--save-state", path("bad.state")});
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_NE(r.err.find("cannot be used"), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1) << r.err;
    }
    r = render({"--preset", "User: Damaged", path("out.wav")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("unknown preset"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(work.get()), before);
}

// --import-eq takes its place among the --set options; the file's filters become bands 1 .. n, the
// other bands go out of use and the preamp becomes the output gain.
TEST_F(RenderCli, ImportEqAppliesInTheOrderGiven)
{
    (work / "eq.txt")
        .replaceWithText("Preamp: -6.2 dB\n"
                         "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\n"
                         "Filter 2: ON PK Fc 2493 Hz Gain -3.8 dB BW Oct 1\n"
                         "Channel: R\n"
                         "Filter 3: OFF HP Fc 20 Hz\n");
    const auto r = render({"--save-state", path("state.bin"), "--preset", "Vocals: Lead Clarity", "--set",
                           "b2_q=4", "--import-eq", path("eq.txt"), "--set", "b1_gain=5"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("import      " + path("eq.txt") + "  (3 bands, preamp -6.2 dB)"), std::string::npos)
        << r.out;

    LoadedState state(work / "state.bin");
    ASSERT_TRUE(state.loaded);
    const std::pair<const char*, float> expected[] = {
        {"b1_used", 1.0f},    {"b1_type", 1.0f}, {"b1_freq", 105.0f},  {"b1_gain", 5.0f},
        {"b1_q", 0.71f},      {"b2_type", 0.0f}, {"b2_freq", 2493.0f}, {"b2_gain", -3.8f},
        {"b2_q", 1.4142135f}, {"b3_used", 1.0f}, {"b3_on", 0.0f},      {"b3_type", 2.0f},
        {"b3_place", 2.0f},   {"b4_used", 0.0f}, {"b4_type", 0.0f},    {"b4_freq", 1000.0f},
        {"output", -6.2f}};
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(state.plain(id), value, 1e-4f * std::max(1.0f, std::abs(value))) << id;
}

// The exported text imports back into the same setting, and exporting that gives the same text.
TEST_F(RenderCli, ExportEqImportsBackUnchanged)
{
    const auto first =
        render({"--preset", "Mix Bus: Bus Polish", "--set", "b3_place=Left", "--set", "b2_on=off", "--set",
                "output=-1.5", "--export-eq", path("a.txt"), "--save-state", path("a.bin")});
    ASSERT_EQ(first.code, 0) << first.err;
    const auto text = (work / "a.txt").loadFileAsString();
    EXPECT_TRUE(text.contains("Preamp: -1.5 dB\n")) << text;
    EXPECT_TRUE(text.contains("Filter 3: OFF LSC  Fc 80 Hz Gain 1 dB Q 0.71\n")) << text;
    EXPECT_TRUE(text.contains("Channel: L\nFilter 4: ON  PK   Fc 300 Hz Gain -1 dB Q 0.8\nChannel: all\n"))
        << text;
    EXPECT_TRUE(text.contains("24 dB/oct, written as 2 second-order sections")) << text;

    // The 24 dB/oct low cut comes back as two second-order cuts: the same response in one more band,
    // so band k of the preset is band k + 1 of the import. Exporting the import gives the same text.
    const auto second =
        render({"--import-eq", path("a.txt"), "--export-eq", path("b.txt"), "--save-state", path("b.bin")});
    ASSERT_EQ(second.code, 0) << second.err;
    ASSERT_EQ(render({"--import-eq", path("b.txt"), "--export-eq", path("c.txt")}).code, 0);
    EXPECT_EQ(bytes(work / "b.txt"), bytes(work / "c.txt"));
    LoadedState a(work / "a.bin"), b(work / "b.bin");
    ASSERT_TRUE(a.loaded && b.loaded);
    for (int band = 2; band <= 4; ++band)
        for (const char* suffix : {"used", "on", "type", "freq", "gain", "q", "place"})
        {
            const auto id = [&](int n) { return "b" + juce::String(n) + "_" + suffix; };
            EXPECT_EQ(a.plain(id(band)), b.plain(id(band + 1))) << id(band);
        }
    EXPECT_EQ(a.plain("output"), b.plain("output"));
    EXPECT_EQ(b.plain("b1_type"), 2.0f);
    EXPECT_EQ(b.plain("b2_type"), 2.0f);
}

// A file with several problems: one error line each, the count of filters among them, nothing written.
TEST_F(RenderCli, ImportEqReportsEveryProblem)
{
    juce::String text = "Filter 1: ON AP Fc 100 Hz Q 1\n";
    for (int k = 2; k <= 20; ++k)
        text << "Filter " << k << ": ON PK Fc " << 100 * k << " Hz Gain 1 dB Q 1\n";
    (work / "many.txt").replaceWithText(text);
    const auto before = snapshot(work.get());
    const auto r =
        render({"--import-eq", path("many.txt"), "--plot", path("p.png"), "--export-eq", path("e.txt")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    const auto lines = r.errLines();
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0],
              "tiru2-render: error: '" + path("many.txt") +
                  "' line 1: found filter type 'ap', expected PK, LS, LSC, HS, HSC, LP, LPQ, LP1, HP, HPQ, "
                  "HP1, NO or BP (this type is not applied)");
    EXPECT_EQ(lines[1], "tiru2-render: error: '" + path("many.txt") +
                            "' line 18: found 19 filters, expected at most 16 (one per band)");
    EXPECT_TRUE(snapshot(work.get()) == before);
}

// The response text: '*' comments, then one line per 1/48 octave from 10 Hz to the lower of 24 kHz and
// Nyquist, with the level of the setting (output gain included) and, in zero latency, its phase.
TEST_F(RenderCli, ResponseWritesTheSummedLevelAndPhase)
{
    struct Case
    {
        int rate, resolution;
        std::vector<std::string> sets;
        size_t points, columns;
        double levelAt1k, levelAt10; // dB
    };
    const Case cases[] = {
        {48000, 48, {"b1_used=on", "b1_freq=1000", "b1_gain=6", "output=-2"}, 539, 3, 4.0, -2.0},
        {48000, 3, {"b1_used=on", "b1_freq=1000", "b1_gain=6", "output=-2"}, 34, 3, 4.0, -2.0},
        {44100,
         48,
         {"b1_used=on", "b1_freq=1000", "b1_gain=6", "b2_used=on", "b2_type=Notch", "b2_freq=100"},
         534,
         3,
         6.0,
         0.0},
        {96000,
         48,
         {"b1_used=on", "b1_freq=1000", "b1_gain=-3", "phase=1", "mix=50"},
         539,
         2,
         20.0 * std::log10(0.5 * std::pow(10.0, -3.0 / 20.0) + 0.5),
         0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, 1/" + std::to_string(c.resolution) + " octave");
        std::vector<std::string> args{"--response",           path("r.txt"),  "--rate",
                                      std::to_string(c.rate), "--resolution", std::to_string(c.resolution)};
        for (const auto& set : c.sets)
            args.insert(args.end(), {"--set", set});
        const auto r = render(args);
        ASSERT_EQ(r.code, 0) << r.err;

        juce::StringArray rows;
        rows.addLines((work / "r.txt").loadFileAsString());
        rows.removeEmptyStrings();
        size_t points = 0;
        double previous = 0.0, nearest1k = 1e9, at1k = 0.0, at10 = 0.0;
        for (const auto& row : rows)
        {
            if (row.startsWith("*"))
            {
                EXPECT_EQ(points, 0u) << "comments come first";
                continue;
            }
            auto fields = juce::StringArray::fromTokens(row, " ", "");
            ASSERT_EQ((size_t)fields.size(), c.columns) << row;
            const double hz = fields[0].getDoubleValue();
            EXPECT_GT(hz, previous);
            previous = hz;
            if (points++ == 0)
            {
                EXPECT_DOUBLE_EQ(hz, 10.0);
                at10 = fields[1].getDoubleValue();
            }
            if (std::abs(std::log(hz / 1000.0)) < std::abs(std::log(nearest1k / 1000.0)))
            {
                nearest1k = hz;
                at1k = fields[1].getDoubleValue();
            }
        }
        EXPECT_EQ(points, c.points);
        EXPECT_LE(previous, std::min(24000.0, c.rate / 2.0));
        EXPECT_GT(previous * std::pow(2.0, 1.0 / c.resolution), std::min(24000.0, c.rate / 2.0));
        EXPECT_NEAR(at1k, c.levelAt1k, 0.05);
        EXPECT_NEAR(at10, c.levelAt10, 0.05);
    }
}

// The plot: a PNG of the asked size, without a display, with each band's colour and the sum's.
TEST_F(RenderCli, PlotDrawsTheResponse)
{
    (work / "eq.txt")
        .replaceWithText(
            "Filter 1: ON PK Fc 200 Hz Gain 6 dB Q 1\nFilter 2: ON HSC Fc 5000 Hz Gain -4 dB Q 0.7\n");
    const auto r = render({"--import-eq", path("eq.txt"), "--plot", path("p.png"), "--plot-size", "800x400"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(render({"--plot", path("flat.png")}).code, 0);

    const auto image = juce::ImageFileFormat::loadFrom(work / "p.png");
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 800);
    EXPECT_EQ(image.getHeight(), 400);
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(work / "flat.png").getWidth(), 1200);

    const auto count = [&](const juce::Image& img, juce::Colour wanted)
    {
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const auto c = img.getPixelAt(x, y);
                n += std::abs(c.getRed() - wanted.getRed()) + std::abs(c.getGreen() - wanted.getGreen()) +
                         std::abs(c.getBlue() - wanted.getBlue()) <
                     12;
            }
        return n;
    };
    const juce::Colour band1(0xffff7a7a), band2(0xffffb347), sum(0xffeee2c9);
    EXPECT_GT(count(image, band1), 50);
    EXPECT_GT(count(image, band2), 50);
    EXPECT_GT(count(image, sum), 400);
    EXPECT_EQ(count(juce::ImageFileFormat::loadFrom(work / "flat.png"), band1), 0);
}

// --fit-rate moves a high band towards the tools' own biquad and says how far it got.
TEST_F(RenderCli, FitRateFollowsTheToolsBiquads)
{
    (work / "eq.txt").replaceWithText("Filter 1: ON PK Fc 15000 Hz Gain -8 dB Q 2\n");
    const auto r =
        render({"--import-eq", path("eq.txt"), "--fit-rate", "44100", "--save-state", path("s.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto line = juce::String(r.out)
                          .fromFirstOccurrenceOf("fit       band 1: ", false, false)
                          .upToFirstOccurrenceOf("\n", false, false);
    ASSERT_TRUE(line.endsWith(" dB from the tools' biquad at 44100 Hz")) << r.out;
    const double before = line.getDoubleValue();
    const double after = line.fromFirstOccurrenceOf("-> ", false, false).getDoubleValue();
    EXPECT_GT(before, 2.0);
    EXPECT_LT(after, 0.5);
    LoadedState state(work / "s.bin");
    ASSERT_TRUE(state.loaded);
    EXPECT_NE(state.plain("b1_freq"), 15000.0f);
    EXPECT_NE(state.plain("b1_q"), 2.0f);
}
