// tiru2-render: renders audio files, or a built-in demo signal, through the TIRU2 EQ
// processor offline, exactly as a host would play them through the plug-in.

#include "DemoSignal.h"
#include "ParamText.h"
#include "PluginProcessor.h"
#include "RenderCore.h"
#include "ResponsePlot.h"
#include "SafeFile.h"
#include "interchange/CookbookFit.h"
#include "presets/EqTextExchange.h"
#include "presets/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{
constexpr const char* kUsage = R"(Usage: tiru2-render [IN.wav] OUT.wav [options]
       tiru2-render --save-state FILE [--state FILE] [--preset P | --preset-file FILE]
                    [--set ID=VALUE ...]
       tiru2-render --import-eq FILE [--plot OUT.png] [--response OUT.txt] [--export-eq FILE]
       tiru2-render --list-presets | --list-params | --help

Renders IN.wav (WAV or AIFF, mono or stereo) through the TIRU2 EQ processor into OUT.wav.
Without IN.wav it renders a built-in demo: 8 s of stereo programme material at 48000 Hz
(a single file name is always the output).

Options:
  --preset N|NAME     load factory preset N (0..16) or a preset by "Category: Name",
                      e.g. "Vocals: Telephone", or by its name alone when only one
                      preset has it (case is ignored; see --list-presets). The user's
                      own presets are found too; factory presets come first, so a
                      user preset with a factory preset's name is loaded only with
                      --preset-file
  --preset-file FILE  load a preset file (a .tiru2preset file, or any state saved as
                      XML text); a file that cannot be used is an error
  --set ID=VALUE      set a parameter, like host automation, in plain units: a number
                      with or without the parameter's unit (b1_freq=1000, b1_freq=2.5kHz,
                      b1_gain=-3dB, mix=50%), an item index or name for a choice
                      (b1_type="Low Cut"), on/off, true/false, yes/no or 1/0 for a switch.
                      Repeatable. A value outside the parameter's range is an error.
  --state FILE        restore a processor state saved with --save-state (or by a host)
  --import-eq FILE    import a parametric EQ text file (Room EQ Wizard's "Export filter
                      settings as text", AutoEQ's ParametricEQ.txt, Equalizer APO): its
                      filters become bands 1 .. 16, every other band goes out of use, and
                      its Preamp becomes the output gain. A file with any problem is an
                      error, with one line per problem
  --fit-rate HZ       with --import-eq: move each band's frequency, gain and Q so that it
                      follows the biquad the file's own tools run at HZ (their bilinear
                      transform bends the response near Nyquist) rather than the analogue
                      filter the file defines; prints how close each band gets
  --export-eq FILE    write the bands as parametric EQ text, which imports into those
                      tools; what the text cannot hold is noted in comment lines
  --plot OUT.png      draw the magnitude response of the setting: each band's curve and
                      their sum, on the editor display's grids and colours
  --plot-size WxH     size of the plot in pixels, 320x200 .. 8000x4000 (default 1200x600)
  --response OUT.txt  write the summed response as text that measurement tools import:
                      '*' comment lines, then frequency (Hz), level (dB) and phase
                      (degrees, zero-latency mode only), every 1/N octave (see
                      --resolution) from 10 Hz to the lower of 24 kHz and Nyquist
  --resolution N      points of the response per octave, 1 .. 192 (default 48)
  --rate HZ           sample rate of the plot and the response, 8000 .. 768000
                      (default 48000)
  --save-state FILE   write the processor state once all options are applied; without
                      OUT.wav only the state is written
  --block N           block size handed to the processor, 1..65536 (default 512)
  --bits 16|24|32f    output format: 16- or 24-bit PCM, or 32-bit float (default 24,
                      whatever the input's format). PCM is rounded to the nearest step
                      and clipped at full scale
  --list-presets      list the factory presets with their numbers, then the user's
                      presets marked "user"; files in the preset folder that cannot
                      be used are reported on stderr, one line each
  --list-params       list all parameters in host order: ID, name, range, default,
                      unit and the default's text (and the items of a choice)
  -h, --help          show this help

Options take effect in this order: --state, then --preset or --preset-file, then
--import-eq and each --set in the order given; the outputs are made from the result.

The user's presets are the files $XDG_DATA_HOME/TIRU2 EQ/Presets/<Category>/<Name>.tiru2preset
(~/.local/share when XDG_DATA_HOME is not set), which the plug-in's "Save preset..." writes.
An option's value may also follow an equals sign (--block=256); "--" ends the options.

The output is a stereo WAV file at the input's sample rate; a mono input is rendered
through the processor's mono -> stereo layout. The processor's latency is taken off the
front and its tail (0.5 s) is rendered after the input, so the output is 0.5 s longer
than the input and lines up with it sample for sample.

OUT.wav and the --save-state, --export-eq, --plot and --response files are each written
to a hidden temporary file in the same folder (".NAME.tmp-XXXXXX"), which replaces the target only once it is complete; on
any error or interruption the temporary file is removed and existing files stay as
they were.

Exit status: 0 done, 1 error, 2 bad command line, 128+N stopped by signal N.
)";

enum ExitCode
{
    kDone = 0,
    kFailed = 1,
    kBadCommandLine = 2
};

enum class SampleFormat
{
    pcm16,
    pcm24,
    float32
};

struct Options
{
    bool help = false, listPresets = false, listParams = false;
    juce::StringArray files;
    juce::String preset, presetFile, state, saveState, block, bits;
    juce::StringArray sets;
    juce::String importEq, exportEq, plot, plotSize, response, rate, resolution, fitRate;
    int importPosition = 0; // the number of --set options given before --import-eq

    int plotWidth = 1200, plotHeight = 600;
    double sampleRate = 48000.0;
    int pointsPerOctave = 48;
    int fitSampleRate = 0; // 0: no fit

    int blockSize = 512;
    SampleFormat format = SampleFormat::pcm24;
};

// One line on stderr, as every error of this program is reported.
void printError(const juce::String& message)
{
    const auto line = message.replaceCharacters("\r\n", "  ");
    std::fprintf(stderr, "tiru2-render: error: %s\n", line.toRawUTF8());
}

void printErrors(const juce::String& first, const juce::StringArray& more)
{
    printError(first);
    for (const auto& line : more)
        printError(line);
}

void printWarning(const juce::String& message)
{
    std::fprintf(stderr, "tiru2-render: warning: %s\n", message.toRawUTF8());
}

struct Status
{
    int code = kDone;
    juce::String message;
    juce::StringArray more; // further error lines (one per problem of an import)

    static Status fail(const juce::String& m, int c = kFailed) { return {c, m, {}}; }
    bool ok() const { return code == kDone; }
};

//==============================================================================
// Command line

bool parseInt(const juce::String& s, int low, int high, int& out)
{
    if (s.isEmpty() || s.length() > 9 || !s.containsOnly("0123456789"))
        return false;
    out = s.getIntValue();
    return out >= low && out <= high;
}

Status parseArguments(const juce::StringArray& args, Options& o)
{
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        if (optionsEnded || !arg.startsWith("-"))
        {
            o.files.add(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto name = arg.upToFirstOccurrenceOf("=", false, false);
        const bool inlineValue = arg.containsChar('=');
        if (name == "-h" || name == "--help")
        {
            o.help = true;
            continue;
        }
        if (name == "--list-presets" || name == "--list-params")
        {
            if (inlineValue)
                return Status::fail("option " + name + " takes no value", kBadCommandLine);
            (name == "--list-presets" ? o.listPresets : o.listParams) = true;
            continue;
        }

        juce::String* single = name == "--preset"        ? &o.preset
                               : name == "--preset-file" ? &o.presetFile
                               : name == "--state"       ? &o.state
                               : name == "--save-state"  ? &o.saveState
                               : name == "--block"       ? &o.block
                               : name == "--bits"        ? &o.bits
                               : name == "--import-eq"   ? &o.importEq
                               : name == "--export-eq"   ? &o.exportEq
                               : name == "--plot"        ? &o.plot
                               : name == "--plot-size"   ? &o.plotSize
                               : name == "--response"    ? &o.response
                               : name == "--rate"        ? &o.rate
                               : name == "--resolution"  ? &o.resolution
                               : name == "--fit-rate"    ? &o.fitRate
                                                         : nullptr;
        if (single == nullptr && name != "--set")
            return Status::fail("unknown option '" + name + "' (see --help)", kBadCommandLine);

        juce::String value;
        if (inlineValue)
            value = arg.fromFirstOccurrenceOf("=", false, false);
        else if (i + 1 < args.size() && !args[i + 1].startsWith("--"))
            value = args[++i];
        else
            return Status::fail("option " + name + " needs a value", kBadCommandLine);
        if (value.isEmpty())
            return Status::fail("option " + name + " needs a value", kBadCommandLine);

        if (single == nullptr)
            o.sets.add(value);
        else if (single->isNotEmpty())
            return Status::fail("option " + name + " given twice", kBadCommandLine);
        else
            *single = value;
        if (single == &o.importEq)
            o.importPosition = o.sets.size();
    }

    if (o.help)
        return {};

    if (o.listPresets || o.listParams)
    {
        if (o.files.size() > 0 || o.preset.isNotEmpty() || o.presetFile.isNotEmpty() ||
            o.state.isNotEmpty() || o.saveState.isNotEmpty() || o.block.isNotEmpty() || o.bits.isNotEmpty() ||
            o.sets.size() > 0 || o.importEq.isNotEmpty() || o.exportEq.isNotEmpty() || o.plot.isNotEmpty() ||
            o.response.isNotEmpty())
            return Status::fail("--list-presets and --list-params take no other arguments", kBadCommandLine);
        return {};
    }

    if (o.preset.isNotEmpty() && o.presetFile.isNotEmpty())
        return Status::fail("give --preset or --preset-file, not both", kBadCommandLine);

    if (o.block.isNotEmpty() && !parseInt(o.block, 1, 65536, o.blockSize))
        return Status::fail("--block: '" + o.block + "' is not a block size from 1 to 65536",
                            kBadCommandLine);

    if (o.bits == "16")
        o.format = SampleFormat::pcm16;
    else if (o.bits == "24" || o.bits.isEmpty())
        o.format = SampleFormat::pcm24;
    else if (o.bits.equalsIgnoreCase("32f"))
        o.format = SampleFormat::float32;
    else
        return Status::fail("--bits: '" + o.bits + "' is not 16, 24 or 32f", kBadCommandLine);

    if (o.plotSize.isNotEmpty())
    {
        const auto w = o.plotSize.upToFirstOccurrenceOf("x", false, true);
        const auto h = o.plotSize.fromFirstOccurrenceOf("x", false, true);
        if (!parseInt(w, 320, 8000, o.plotWidth) || !parseInt(h, 200, 4000, o.plotHeight))
            return Status::fail("--plot-size: '" + o.plotSize + "' is not a size from 320x200 to 8000x4000",
                                kBadCommandLine);
        if (o.plot.isEmpty())
            return Status::fail("--plot-size needs --plot", kBadCommandLine);
    }
    if (o.rate.isNotEmpty())
    {
        int rate = 0;
        if (!parseInt(o.rate, 8000, 768000, rate))
            return Status::fail("--rate: '" + o.rate + "' is not a sample rate from 8000 to 768000 Hz",
                                kBadCommandLine);
        if (o.plot.isEmpty() && o.response.isEmpty())
            return Status::fail("--rate needs --plot or --response", kBadCommandLine);
        o.sampleRate = rate;
    }
    if (o.fitRate.isNotEmpty())
    {
        if (!parseInt(o.fitRate, 8000, 768000, o.fitSampleRate))
            return Status::fail("--fit-rate: '" + o.fitRate + "' is not a sample rate from 8000 to 768000 Hz",
                                kBadCommandLine);
        if (o.importEq.isEmpty())
            return Status::fail("--fit-rate needs --import-eq", kBadCommandLine);
    }
    if (o.resolution.isNotEmpty())
    {
        if (!parseInt(o.resolution, 1, 192, o.pointsPerOctave))
            return Status::fail("--resolution: '" + o.resolution +
                                    "' is not a number of points per octave from 1 to 192",
                                kBadCommandLine);
        if (o.response.isEmpty())
            return Status::fail("--resolution needs --response", kBadCommandLine);
    }

    if (o.files.size() > 2)
        return Status::fail("too many files: give at most an input and an output file", kBadCommandLine);
    if (o.files.isEmpty() && o.saveState.isEmpty() && o.exportEq.isEmpty() && o.plot.isEmpty() &&
        o.response.isEmpty())
        return Status::fail("no output file given (see --help)", kBadCommandLine);
    for (const auto& f : o.files)
        if (f.isEmpty())
            return Status::fail("empty file name", kBadCommandLine);
    return {};
}

juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

//==============================================================================
// Listings

juce::String padded(const juce::String& s, int width)
{
    return s + juce::String::repeatedString(" ", juce::jmax(0, width - s.length()));
}

std::vector<juce::RangedAudioParameter*> rangedParameters(juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            result.push_back(ranged);
    return result;
}

void listPresets(EqProcessor& processor)
{
    for (int i = 0; i < processor.bank.size(); ++i)
        std::printf("%3d  %s\n", i, processor.getProgramName(i).toRawUTF8());

    const presets::PresetLibrary library(presets::PresetLibrary::defaultRoot());
    const auto scan = library.scan();
    for (const auto& p : scan.presets)
        std::printf("user %s\n", p.label().toRawUTF8());
    for (const auto& problem : scan.problems)
        printWarning("preset left out: " + problem.line().replaceCharacters("\r\n", "  "));
}

void listParameters(EqProcessor& processor)
{
    std::vector<juce::StringArray> rows;
    rows.push_back({"ID", "Name", "Range", "Default", "Unit", "Default text", "Items"});
    for (auto* p : rangedParameters(processor))
        rows.push_back({p->getParameterID(), p->getName(256), render::rangeText(*p), render::defaultText(*p),
                        p->getLabel(), p->getText(p->getDefaultValue(), 0), render::itemsText(*p)});

    std::vector<int> widths(static_cast<size_t>(rows.front().size()), 0);
    for (const auto& row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[(size_t)c] = juce::jmax(widths[(size_t)c], row[c].length());

    for (const auto& row : rows)
    {
        juce::String line;
        for (int c = 0; c < row.size(); ++c)
            line << padded(row[c], widths[(size_t)c] + 2);
        std::printf("%s\n", line.trimEnd().toRawUTF8());
    }
}

//==============================================================================
// Processor set-up: --state, --preset, --set

Status readStateFile(const juce::File& file, const juce::String& name, juce::MemoryBlock& data)
{
    if (!file.existsAsFile())
        return Status::fail("state file '" + name + "' does not exist");
    if (file.getSize() > 64 * 1024 * 1024)
        return Status::fail("state file '" + name + "' is too large to be a state");
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return Status::fail("cannot read state file '" + name + "': " + in.getStatus().getErrorMessage());
    in.readIntoMemoryBlock(data);
    return {};
}

Status findPreset(EqProcessor& processor, const juce::String& text, int& index)
{
    const int n = processor.bank.size();
    const auto wanted = text.trim();
    if (wanted.containsOnly("0123456789"))
    {
        if (wanted.length() > 9 || wanted.getIntValue() >= n)
            return Status::fail("there is no preset number " + wanted + " (presets are 0 .. " +
                                juce::String(n - 1) + ", see --list-presets)");
        index = wanted.getIntValue();
        return {};
    }
    for (int i = 0; i < n; ++i)
        if (processor.getProgramName(i).equalsIgnoreCase(wanted))
        {
            index = i;
            return {};
        }
    // A bare preset name also does when only one preset has it.
    index = -1;
    const auto& table = processor.bank.getPresets();
    for (int i = 0; i < n; ++i)
        if (table[(size_t)i].name.equalsIgnoreCase(wanted))
        {
            if (index >= 0)
                return Status::fail("preset name '" + wanted + "' is ambiguous: give \"Category: Name\"");
            index = i;
        }
    if (index < 0)
        return Status::fail("unknown preset '" + wanted + "' (see --list-presets)");
    return {};
}

// A user preset named by "Category: Name" or by its name alone, after the factory presets.
Status findUserPreset(const juce::String& text, presets::UserPreset& found)
{
    const auto wanted = text.trim();
    const presets::PresetLibrary library(presets::PresetLibrary::defaultRoot());
    const auto scan = library.scan();
    std::vector<presets::UserPreset> byLabel, byName;
    for (const auto& p : scan.presets)
    {
        if (p.label().equalsIgnoreCase(wanted))
            byLabel.push_back(p);
        if (p.name.equalsIgnoreCase(wanted))
            byName.push_back(p);
    }
    const auto& matches = byLabel.empty() ? byName : byLabel;
    if (matches.size() > 1)
        return Status::fail("preset name '" + wanted + "' is ambiguous: give \"Category: Name\"");
    if (matches.empty())
        return Status::fail("unknown preset '" + wanted + "' (see --list-presets)");
    found = matches.front();
    return {};
}

Status applyPresetFile(EqProcessor& processor, const juce::File& file, const juce::String& name)
{
    std::unique_ptr<juce::XmlElement> state;
    if (auto r = presets::PresetLibrary::read(file, state); r.failed())
        return Status::fail("preset file '" + name + "' cannot be used: " + r.getErrorMessage());
    presets::applyPresetState(processor.apvts, processor.bank.getKeep(), *state);
    processor.bank.restoreCurrent(-1);
    return {};
}

juce::RangedAudioParameter* findParameter(EqProcessor& processor, const juce::String& id)
{
    auto params = rangedParameters(processor);
    for (auto* p : params)
        if (p->getParameterID() == id)
            return p;
    for (auto* p : params)
        if (p->getParameterID().equalsIgnoreCase(id))
            return p;
    return nullptr;
}

// Applies one --set ID=VALUE as a host-notified change gesture; describes it in applied.
Status applySet(EqProcessor& processor, const juce::String& assignment, juce::String& applied)
{
    if (!assignment.containsChar('='))
        return Status::fail("--set '" + assignment + "': expected ID=VALUE");
    const auto id = assignment.upToFirstOccurrenceOf("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf("=", false, false);
    auto* p = findParameter(processor, id);
    if (p == nullptr)
        return Status::fail("unknown parameter '" + id + "' (see --list-params)");

    float plain = 0.0f;
    const auto parsed = render::parseValue(*p, text, plain);
    if (parsed.failed())
        return Status::fail(parsed.getErrorMessage());

    params::setPlainAsGesture(*p, plain);
    applied = p->getParameterID() + " = " + p->getCurrentValueAsText();
    const auto label = p->getLabel();
    if (label.isNotEmpty() && !applied.endsWith(label))
        applied << " " << label;
    return {};
}

//==============================================================================
// Rendering

juce::String dbText(double db)
{
    if (!std::isfinite(db))
        return "-inf dBFS";
    return (db >= 0.005 ? "+" : "") + juce::String(db, 2) + " dBFS";
}

juce::String seconds(juce::int64 samples, double rate)
{
    return juce::String(static_cast<double>(samples) / rate, 3) + " s";
}

juce::String formatText(SampleFormat f)
{
    return f == SampleFormat::pcm16 ? "16-bit PCM" : f == SampleFormat::pcm24 ? "24-bit PCM" : "32-bit float";
}

// Writes float blocks to a WAV writer: float as it is, PCM rounded to the nearest step and
// clipped (the writer's own conversion truncates).
class SampleWriter
{
public:
    SampleWriter(juce::AudioFormatWriter& w, SampleFormat f, int maxBlock)
        : writer(w)
        , format(f)
        , left((size_t)maxBlock)
        , right((size_t)maxBlock)
    {
    }

    bool write(const float* const* channels, int n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(channels[ch][i]))
                    ++nonFinite;

        if (format == SampleFormat::float32)
            return writer.writeFromFloatArrays(channels, 2, n);

        const int bits = format == SampleFormat::pcm16 ? 16 : 24;
        const double full = static_cast<double>(1 << (bits - 1));
        const int shift = 1 << (32 - bits);
        int* dest[2] = {left.data(), right.data()};
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const double x = channels[ch][i];
                double q = std::isfinite(x) ? std::round(x * full) : 0.0;
                if (q > full - 1.0 || q < -full)
                {
                    q = juce::jlimit(-full, full - 1.0, q);
                    ++clipped;
                }
                dest[ch][i] = static_cast<int>(q) * shift;
            }
        const int* samples[3] = {left.data(), right.data(), nullptr};
        return writer.write(samples, n);
    }

    juce::int64 clipped = 0, nonFinite = 0;

private:
    juce::AudioFormatWriter& writer;
    SampleFormat format;
    std::vector<int> left, right;
};

class ProgressBar
{
public:
    explicit ProgressBar(bool show)
        : enabled(show)
    {
    }

    ~ProgressBar() { clear(); }

    void update(juce::int64 done, juce::int64 total)
    {
        if (!enabled)
            return;
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (percent == shown)
            return;
        shown = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", juce::String::repeatedString("#", filled).toRawUTF8(),
                     juce::String::repeatedString(".", kWidth - filled).toRawUTF8(), percent);
        std::fflush(stderr);
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::fprintf(stderr, "\r%s\r", juce::String::repeatedString(" ", kWidth + 8).toRawUTF8());
        drawn = false;
    }

private:
    static constexpr int kWidth = 40;
    bool enabled, drawn = false;
    int shown = -1;
};

Status interrupted(const juce::String& what)
{
    const int sig = render::interruptSignal();
    return Status::fail("interrupted; " + what + " was not written", 128 + sig);
}

//==============================================================================

// One run of the program: check, apply, render, commit, report.
class Session
{
public:
    explicit Session(const Options& options)
        : o(options)
    {
        formats.registerBasicFormats();
    }

    int run()
    {
        if (o.listPresets || o.listParams)
        {
            if (o.listPresets)
                listPresets(processor);
            if (o.listParams)
                listParameters(processor);
            return kDone;
        }

        Status s = checkFiles();
        if (s.ok())
            s = applyOptions();
        if (s.ok() && outFile != juce::File())
            s = renderAudio();
        if (s.ok() && stateOut != juce::File())
            s = writeState();
        if (s.ok())
            s = writeViews();
        if (s.ok())
            s = commit();
        if (!s.ok())
        {
            printErrors(s.message, s.more);
            return s.code;
        }
        printSummary();
        return kDone;
    }

private:
    bool rendering() const { return outFile != juce::File(); }
    juce::String outName() const { return "'" + o.files[o.files.size() - 1] + "'"; }

    // Everything is checked before anything is applied or written.
    Status checkFiles()
    {
        const bool haveInput = o.files.size() == 2;
        if (haveInput)
            inFile = fileArgument(o.files[0]);
        if (!o.files.isEmpty())
            outFile = fileArgument(o.files[o.files.size() - 1]);
        if (o.state.isNotEmpty())
            stateIn = fileArgument(o.state);
        if (o.saveState.isNotEmpty())
            stateOut = fileArgument(o.saveState);

        if (haveInput)
        {
            const auto name = "'" + o.files[0] + "'";
            if (inFile.isDirectory())
                return Status::fail("input " + name + " is a folder");
            if (!inFile.existsAsFile())
                return Status::fail("input file " + name + " does not exist");
            {
                juce::FileInputStream probe(inFile);
                if (!probe.openedOk())
                    return Status::fail("cannot read " + name + ": " + probe.getStatus().getErrorMessage());
            }
            reader.reset(formats.createReaderFor(inFile));
            if (reader == nullptr)
                return Status::fail(name + " is not a WAV or AIFF audio file");
            if (reader->numChannels < 1 || reader->numChannels > 2)
                return Status::fail(name + " has " + juce::String(reader->numChannels) +
                                    " channels; only mono and stereo files can be rendered");
            if (!(reader->sampleRate >= 1000.0 && reader->sampleRate <= 1536000.0) ||
                reader->lengthInSamples < 0)
                return Status::fail(name + " has an unusable sample rate (" +
                                    juce::String(reader->sampleRate) + " Hz)");
        }
        if (rendering())
        {
            if (outFile.isDirectory())
                return Status::fail("output " + outName() + " is a folder");
            if (!outFile.getParentDirectory().isDirectory())
                return Status::fail("output folder '" + outFile.getParentDirectory().getFullPathName() +
                                    "' does not exist");
            if (haveInput && render::sameFile(inFile, outFile))
                return Status::fail("the output file is the input file ('" + o.files[0] + "')");
        }
        if (stateOut != juce::File())
        {
            if (stateOut.isDirectory())
                return Status::fail("--save-state: '" + o.saveState + "' is a folder");
            if (!stateOut.getParentDirectory().isDirectory())
                return Status::fail("--save-state: folder '" +
                                    stateOut.getParentDirectory().getFullPathName() + "' does not exist");
            if (rendering() && render::sameFile(stateOut, outFile))
                return Status::fail("--save-state would overwrite the output file");
            if (haveInput && render::sameFile(stateOut, inFile))
                return Status::fail("--save-state would overwrite the input file");
        }
        if (o.importEq.isNotEmpty())
        {
            importIn = fileArgument(o.importEq);
            if (importIn.isDirectory())
                return Status::fail("--import-eq: '" + o.importEq + "' is a folder");
            if (!importIn.existsAsFile())
                return Status::fail("--import-eq: file '" + o.importEq + "' does not exist");
        }
        const std::pair<const char*, const juce::String*> extra[] = {
            {"--export-eq", &o.exportEq}, {"--plot", &o.plot}, {"--response", &o.response}};
        juce::Array<juce::File> taken{inFile, outFile, stateIn, stateOut, importIn};
        for (const auto& [option, name] : extra)
        {
            if (name->isEmpty())
                continue;
            const auto file = fileArgument(*name);
            if (file.isDirectory())
                return Status::fail(juce::String(option) + ": '" + *name + "' is a folder");
            if (!file.getParentDirectory().isDirectory())
                return Status::fail(juce::String(option) + ": folder '" +
                                    file.getParentDirectory().getFullPathName() + "' does not exist");
            for (const auto& other : taken)
                if (other != juce::File() && render::sameFile(file, other))
                    return Status::fail(juce::String(option) + " would overwrite '" + other.getFileName() +
                                        "', which this run reads or writes");
            taken.add(file);
            const juce::String which(option);
            (which == "--export-eq" ? eqOut : which == "--plot" ? plotOut : responseOut) = file;
        }
        return {};
    }

    // Imports the EQ text file: every problem is an error line of its own, and nothing is applied.
    Status importEq()
    {
        const auto result = presets::importFile(importIn);
        const auto name = "'" + o.importEq + "'";
        if (!result.problems.empty())
        {
            juce::StringArray lines;
            for (const auto& p : result.problems)
                lines.add(name + " " + juce::String(p.text()).replaceCharacters("\r\n", "  "));
            Status s = Status::fail(lines[0]);
            lines.remove(0);
            s.more = lines;
            return s;
        }
        auto setting = result.setting;
        juce::StringArray fitted;
        if (o.fitSampleRate > 0)
            for (auto& band : setting.bands)
            {
                const auto fit = peq::fitToCookbook(band, o.fitSampleRate);
                band = fit.band;
                fitted.add("  fit       band " + juce::String(band.slot + 1) + ": " +
                           juce::String(fit.before, 2) + " dB -> " + juce::String(fit.after, 2) +
                           " dB from the tools' biquad at " + juce::String(o.fitSampleRate) + " Hz");
            }
        presets::applyValues(processor.apvts, presets::valuesFor(setting));
        applied.add("import      " + o.importEq + "  (" + juce::String(setting.bands.size()) +
                    " bands, preamp " + juce::String(setting.preamp, 1) + " dB)");
        applied.addArray(fitted);
        for (const auto& note : result.notes)
            applied.add("  note      " + juce::String(note));
        title = importIn.getFileName();
        return {};
    }

    // The parametric EQ text, the plot and the response, each into its temporary file.
    Status writeViews()
    {
        const auto setting = presets::currentSetting(processor.apvts);
        const auto writeText = [](render::PendingFile& pending, const juce::File& target,
                                  const std::string& text, const juce::String& option) -> Status
        {
            if (auto r = pending.create(target); r.failed())
                return Status::fail(r.getErrorMessage());
            bool written = false;
            {
                juce::FileOutputStream out(pending.getTemp());
                written = out.openedOk() && out.write(text.data(), text.size());
                out.flush();
                written = written && out.getStatus().wasOk();
            }
            if (!written || pending.getTemp().getSize() != static_cast<juce::int64>(text.size()))
                return Status::fail(option + ": cannot write '" + target.getFullPathName() + "'");
            return {};
        };
        if (eqOut != juce::File())
            if (auto s = writeText(pendingEq, eqOut, peq::write(setting), "--export-eq"); !s.ok())
                return s;
        if (responseOut != juce::File())
        {
            const bool compare = processor.apvts.getRawParameterValue(ids::compare)->load() > 0.5f;
            if (auto s =
                    writeText(pendingResponse, responseOut,
                              render::responseText(setting, o.sampleRate, o.pointsPerOctave, compare, title),
                              "--response");
                !s.ok())
                return s;
        }
        if (plotOut != juce::File())
        {
            const auto image = render::plotResponse(setting, o.plotWidth, o.plotHeight, o.sampleRate, title);
            if (auto r = pendingPlot.create(plotOut); r.failed())
                return Status::fail(r.getErrorMessage());
            bool written = false;
            {
                juce::FileOutputStream out(pendingPlot.getTemp());
                juce::PNGImageFormat png;
                written = out.openedOk() && png.writeImageToStream(image, out);
                out.flush();
                written = written && out.getStatus().wasOk();
            }
            if (!written)
                return Status::fail("--plot: cannot write '" + o.plot + "'");
        }
        return {};
    }

    // --state, then --preset, then each --set; the state to save is taken afterwards.
    Status applyOptions()
    {
        if (stateIn != juce::File())
        {
            juce::MemoryBlock data;
            if (auto s = readStateFile(stateIn, o.state, data); !s.ok())
                return s;
            if (!processor.restoreState(data.getData(), static_cast<int>(data.getSize())))
                return Status::fail("state file '" + o.state +
                                    "' was rejected by the processor (not a TIRU2 EQ state, or damaged)");
            applied.add("state       " + o.state);
            title = stateIn.getFileName();
        }
        if (o.preset.isNotEmpty())
        {
            int index = -1;
            if (auto s = findPreset(processor, o.preset, index); s.ok())
            {
                processor.setCurrentProgram(index);
                applied.add("preset      " + juce::String(index) + "  " + processor.getProgramName(index));
                title = processor.getProgramName(index);
            }
            else if (s.message.startsWith("unknown preset"))
            {
                // Not a factory preset: perhaps one of the user's.
                presets::UserPreset user;
                if (auto u = findUserPreset(o.preset, user); !u.ok())
                    return u;
                // Loaded as the editor loads it, so a saved state names it.
                if (auto r = processor.session.loadUser(user); r.failed())
                    return Status::fail(r.getErrorMessage());
                applied.add("preset      user  " + user.label());
                title = user.label();
            }
            else
            {
                return s;
            }
        }
        if (o.presetFile.isNotEmpty())
        {
            if (auto s = applyPresetFile(processor, fileArgument(o.presetFile), o.presetFile); !s.ok())
                return s;
            applied.add("preset file " + o.presetFile);
            title = fileArgument(o.presetFile).getFileNameWithoutExtension();
        }
        for (int i = 0; i <= o.sets.size(); ++i)
        {
            if (i == o.importPosition && importIn != juce::File())
                if (auto s = importEq(); !s.ok())
                    return s;
            if (i == o.sets.size())
                break;
            juce::String line;
            if (auto s = applySet(processor, o.sets[i], line); !s.ok())
                return s;
            applied.add("set         " + line);
            if (!title.endsWith(" (edited)"))
                title << " (edited)";
        }
        if (stateOut != juce::File())
            processor.getStateInformation(stateData);
        return {};
    }

    // Renders into the output's temporary file.
    Status renderAudio()
    {
        juce::AudioBuffer<float> demo;
        if (reader != nullptr)
        {
            job.sampleRate = reader->sampleRate;
            job.inputChannels = static_cast<int>(reader->numChannels);
            job.inputLength = reader->lengthInSamples;
        }
        else
        {
            job.sampleRate = 48000.0;
            demo = render::makeDemo(job.sampleRate);
            job.inputChannels = demo.getNumChannels();
            job.inputLength = demo.getNumSamples();
        }
        job.blockSize = o.blockSize;

        if (auto r = pendingOut.create(outFile); r.failed())
            return Status::fail(r.getErrorMessage());
        auto stream = std::make_unique<juce::FileOutputStream>(pendingOut.getTemp());
        if (!stream->openedOk())
            return Status::fail("cannot write " + outName() + ": " + stream->getStatus().getErrorMessage());
        const int bits = o.format == SampleFormat::pcm16 ? 16 : o.format == SampleFormat::pcm24 ? 24 : 32;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), job.sampleRate, 2, bits, {}, 0));
        if (writer == nullptr)
            return Status::fail("cannot write a " + formatText(o.format) + " WAV file at " +
                                juce::String(job.sampleRate) + " Hz");
        stream.release(); // the writer owns it now

        SampleWriter samples(*writer, o.format, job.blockSize);
        ProgressBar bar(isatty(STDERR_FILENO) != 0 &&
                        static_cast<double>(job.inputLength) / job.sampleRate > 10.0);

        auto input = [&](float* const* channels, int numChannels, juce::int64 position, int n)
        {
            if (reader != nullptr)
                return reader->read(channels, numChannels, position, n);
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::copy(channels[ch], demo.getReadPointer(ch, (int)position), n);
            return true;
        };
        auto output = [&](const float* const* channels, int n) { return samples.write(channels, n); };
        auto progress = [&](juce::int64 done, juce::int64 total)
        {
            bar.update(done, total);
            return render::interruptSignal() == 0;
        };

        const auto start = std::chrono::steady_clock::now();
        const auto result = render::process(processor, job, input, output, progress, report);
        writer.reset(); // completes the header and closes the file
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bar.clear();
        clipped = samples.clipped;
        nonFinite = samples.nonFinite;

        if (report.stopped)
            return interrupted(outName());
        if (result.failed())
            return Status::fail(result.getErrorMessage() + "; " + outName() + " was not written");

        // Read back what the header says, which also catches a full disk.
        std::unique_ptr<juce::AudioFormatReader> check(
            wav.createReaderFor(pendingOut.getTemp().createInputStream().release(), true));
        if (check == nullptr || check->numChannels != 2 || check->lengthInSamples != report.outputLength)
            return Status::fail("writing " + outName() + " failed (is the disk full?)");
        return {};
    }

    Status writeState()
    {
        if (auto r = pendingState.create(stateOut); r.failed())
            return Status::fail(r.getErrorMessage());
        bool written = false;
        {
            juce::FileOutputStream out(pendingState.getTemp());
            written = out.openedOk() && out.write(stateData.getData(), stateData.getSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
        if (!written || pendingState.getTemp().getSize() != static_cast<juce::int64>(stateData.getSize()))
            return Status::fail("cannot write state file '" + o.saveState + "'");
        return {};
    }

    // Both files are complete: now they replace their targets.
    Status commit()
    {
        if (render::interruptSignal() != 0)
            return interrupted("nothing");
        if (rendering())
            if (auto r = pendingOut.commit(); r.failed())
                return Status::fail(r.getErrorMessage());
        if (stateOut != juce::File())
            if (auto r = pendingState.commit(); r.failed())
                return Status::fail(r.getErrorMessage());
        for (auto* pending : {&pendingEq, &pendingPlot, &pendingResponse})
            if (pending->getTarget() != juce::File())
                if (auto r = pending->commit(); r.failed())
                    return Status::fail(r.getErrorMessage());
        return {};
    }

    void printSummary() const
    {
        juce::StringArray lines;
        if (rendering())
            lines.add("tiru2-render: " +
                      (reader != nullptr ? "'" + o.files[0] + "'" : juce::String("demo signal")) + " -> " +
                      outName());
        else
            lines.add("tiru2-render: no audio");
        lines.addArray(applied);
        if (rendering())
        {
            const double rate = job.sampleRate;
            const auto layout = juce::String(job.inputChannels == 1 ? "mono" : "stereo") + " -> stereo";
            const auto source = reader != nullptr
                                    ? ", " + reader->getFormatName() + ", " +
                                          juce::String(reader->bitsPerSample) +
                                          (reader->usesFloatingPointData ? "-bit float" : "-bit")
                                    : juce::String(", generated");
            lines.add("audio       " + juce::String(rate, 0) + " Hz, " + layout + ", block " +
                      juce::String(job.blockSize));
            lines.add("latency     " + juce::String(report.latency) + " samples (" +
                      juce::String(1000.0 * report.latency / rate, 1) + " ms), tail " +
                      juce::String(report.tail) + " samples (" + seconds(report.tail, rate) + ")");
            lines.add("input       " + seconds(job.inputLength, rate) + source + ", peak " +
                      dbText(report.input.peakDb()) + ", RMS " + dbText(report.input.rmsDb()));
            lines.add("output      " + seconds(report.outputLength, rate) + ", " + formatText(o.format) +
                      " WAV, peak " + dbText(report.output.peakDb()) + ", RMS " +
                      dbText(report.output.rmsDb()));
            const double audioSeconds = static_cast<double>(report.outputLength) / rate;
            lines.add("time        " + juce::String(elapsed, 3) + " s, " +
                      juce::String(audioSeconds / juce::jmax(elapsed, 1.0e-6), 1) + "x realtime");
        }
        if (stateOut != juce::File())
            lines.add("state saved " + o.saveState);
        if (eqOut != juce::File())
            lines.add("EQ text     " + o.exportEq);
        if (plotOut != juce::File())
            lines.add("plot        " + o.plot + "  (" + juce::String(o.plotWidth) + "x" +
                      juce::String(o.plotHeight) + ", " + juce::String(o.sampleRate, 0) + " Hz)");
        if (responseOut != juce::File())
            lines.add("response    " + o.response + "  (" + juce::String(o.sampleRate, 0) + " Hz, 1/" +
                      juce::String(o.pointsPerOctave) + " octave)");
        std::printf("%s\n", lines.joinIntoString("\n").toRawUTF8());
        std::fflush(stdout);

        if (clipped > 0)
            printWarning(juce::String(clipped) + " samples clipped at full scale (--bits 32f keeps them)");
        if (nonFinite > 0)
            printWarning(juce::String(nonFinite) + " output samples were not finite numbers");
        if (report.latencyChanged)
            printWarning("the processor's latency changed during the render; the output may not line up");
    }

    const Options& o;
    EqProcessor processor;
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File inFile, outFile, stateIn, stateOut, importIn, eqOut, plotOut, responseOut;
    juce::String title{"TIRU2 EQ"}; // what the plot and the response are of
    juce::StringArray applied;      // summary lines of --state, --preset and --set
    juce::MemoryBlock stateData;
    render::PendingFile pendingOut, pendingState, pendingEq, pendingPlot, pendingResponse;
    render::Job job;
    render::Report report;
    double elapsed = 0.0;
    juce::int64 clipped = 0, nonFinite = 0;
};
} // namespace

int main(int argc, char** argv)
{
    render::installInterruptHandlers();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    Options options;
    const auto parsed = parseArguments(args, options);
    if (!parsed.ok())
    {
        printError(parsed.message);
        return parsed.code;
    }
    if (options.help)
    {
        std::fputs(kUsage, stdout);
        return kDone;
    }

    // The processor's parameter tree runs a timer, which needs the message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    Session session(options);
    return session.run();
}
