// Side by side with LSP's 16-band parametric EQ (para_equalizer_x16_stereo, Debian
// lsp-plugins-lv2): both plug-ins hosted through JUCE, given the same 16 Bells (+3 dB, Q 1,
// log-spaced from 32 Hz to 16 kHz) and the same 10 s of stereo noise at 48 kHz. Prints each
// one's cost per stereo frame and the ratio at blocks 512 and 64, median of alternating runs,
// in both modes: our zero-latency mode against LSP's IIR mode, and our linear-phase mode
// against LSP's FIR (linear-phase) mode.
//
// Usage: tiru2_lsp_compare [path to our TIRU2 EQ.vst3] [runs]
// Run by hand on a quiet machine; nothing here is a test.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 10;
const char* const kLspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

double bellFreq(int i)
{
    return 32.0 * std::pow(16000.0 / 32.0, i / 15.0);
}

juce::AudioProcessorParameter* findParam(juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(param))
            if (hosted->getParameterID() == name)
                return param;
        if (param->getName(128) == name)
            return param;
    }
    return nullptr;
}

// Sets a parameter through its own text conversion, so the value means what the plug-in shows.
bool setByText(juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text, bool verbose)
{
    auto* param = findParam(p, name);
    if (param == nullptr)
    {
        std::fprintf(stderr, "  %s: no parameter \"%s\"\n", p.getName().toRawUTF8(), name.toRawUTF8());
        return false;
    }
    param->setValue(param->getValueForText(text));
    if (verbose)
        std::printf("  %-22s <- %-8s reads \"%s\"\n", name.toRawUTF8(), text.toRawUTF8(),
                    param->getCurrentValueAsText().toRawUTF8());
    return true;
}

bool setupOurs(juce::AudioPluginInstance& p, bool linear)
{
    bool ok = setByText(p, "Phase Mode", linear ? "Linear Phase" : "Zero Latency", true);
    for (int i = 0; i < 16; ++i)
    {
        // Through VST3 the parameters are known by their names, not their string IDs.
        const juce::String b = "Band " + juce::String(i + 1) + " ";
        const bool verbose = i == 0 || i == 15;
        ok = setByText(p, b + "Used", "On", verbose) && ok;
        ok = setByText(p, b + "Shape", "Bell", verbose) && ok;
        ok = setByText(p, b + "Frequency", juce::String(bellFreq(i), 2), verbose) && ok;
        ok = setByText(p, b + "Gain", "3", verbose) && ok;
        ok = setByText(p, b + "Q", "1", verbose) && ok;
    }
    return ok;
}

bool setupLsp(juce::AudioPluginInstance& p, bool linear)
{
    bool ok = setByText(p, "Equalizer mode", linear ? "FIR" : "IIR", true);
    for (int i = 0; i < 16; ++i)
    {
        const juce::String n = " " + juce::String(i);
        const bool verbose = i == 0 || i == 15;
        ok = setByText(p, "Filter type" + n, "Bell", verbose) && ok;
        ok = setByText(p, "Filter mode" + n, "RLC (BT)", verbose) && ok;
        ok = setByText(p, "Frequency" + n, juce::String(bellFreq(i), 2), verbose) && ok;
        ok = setByText(p, "Gain" + n, juce::String(std::pow(10.0, 3.0 / 20.0), 4), verbose) && ok;
        ok = setByText(p, "Quality factor" + n, "1", verbose) && ok;
    }
    return ok;
}

// Processes the whole noise once in blocks; returns ns per stereo frame.
double timeRun(juce::AudioPluginInstance& p, const std::vector<float>& noiseL,
               const std::vector<float>& noiseR, int block)
{
    juce::AudioBuffer<float> buffer(
        std::max(2, std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels())), block);
    juce::MidiBuffer midi;
    const int total = static_cast<int>(noiseL.size());
    double seconds = 0.0;
    for (int start = 0; start + block <= total; start += block)
    {
        buffer.clear();
        buffer.copyFrom(0, 0, noiseL.data() + start, block);
        buffer.copyFrom(1, 0, noiseR.data() + start, block);
        // Only the processing itself is timed, not the copies in and out.
        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock(buffer, midi);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return seconds * 1e9 / static_cast<double>((total / block) * block);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

std::unique_ptr<juce::AudioPluginInstance>
load(juce::AudioPluginFormatManager& fm, const juce::String& format, const juce::String& fileOrId, int block)
{
    for (auto* f : fm.getFormats())
    {
        if (f->getName() != format)
            continue;
        juce::OwnedArray<juce::PluginDescription> types;
        f->findAllTypesForFile(types, fileOrId);
        if (types.isEmpty())
            return nullptr;
        juce::String error;
        auto inst = fm.createPluginInstance(*types[0], kRate, block, error);
        if (inst == nullptr)
            std::fprintf(stderr, "%s: %s\n", fileOrId.toRawUTF8(), error.toRawUTF8());
        return inst;
    }
    return nullptr;
}

bool prepare(juce::AudioPluginInstance& p, int block)
{
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    p.setBusesLayout(stereo);
    p.setRateAndBufferSizeDetails(kRate, block);
    p.prepareToPlay(kRate, block);
    return p.getTotalNumInputChannels() >= 2 && p.getTotalNumOutputChannels() >= 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    const juce::String oursPath =
        argc > 1 ? juce::String(argv[1]) : juce::String(TIRU2_ARTEFACTS_DIR) + "/VST3/TIRU2 EQ.vst3";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    juce::AudioPluginFormatManager fm;
    fm.addDefaultFormats();

    std::vector<float> noiseL(static_cast<size_t>(kRate) * kSeconds), noiseR(noiseL.size());
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (size_t i = 0; i < noiseL.size(); ++i)
    {
        noiseL[i] = dist(rng);
        noiseR[i] = dist(rng);
    }

    std::printf("ours: %s\nLSP:  %s\n", oursPath.toRawUTF8(), kLspUri);
    for (const bool linear : {false, true})
    {
        const char* const modeName = linear ? "linear phase (LSP: FIR)" : "zero latency (LSP: IIR)";
        for (const int block : {512, 64})
        {
            auto ours = load(fm, "VST3", oursPath, block);
            auto lsp = load(fm, "LV2", kLspUri, block);
            if (ours == nullptr || lsp == nullptr)
            {
                std::fprintf(stderr, "could not load %s\n",
                             ours == nullptr ? "our VST3" : "LSP's LV2 (lsp-plugins-lv2)");
                return 1;
            }
            if (!prepare(*ours, block) || !prepare(*lsp, block))
            {
                std::fprintf(stderr, "a plug-in refused a stereo layout\n");
                return 1;
            }
            std::printf("%s, block %d: settings\n", modeName, block);
            if (!setupOurs(*ours, linear) || !setupLsp(*lsp, linear))
                return 1;
            // Ours is prepared again with the settings in place: in linear-phase mode it then
            // builds its responses before the first block, as when a session is loaded. (LSP's
            // LV2 is not: re-activated through JUCE it comes back with its filters off.)
            ours->releaseResources();
            prepare(*ours, block);

            // Warm-up passes let parameter changes and filter rebuilds settle before anything
            // is timed; the pause in between gives background builders time to finish.
            timeRun(*ours, noiseL, noiseR, block);
            timeRun(*lsp, noiseL, noiseR, block);
            juce::Thread::sleep(300);
            timeRun(*ours, noiseL, noiseR, block);
            timeRun(*lsp, noiseL, noiseR, block);
            std::vector<double> o, l;
            for (int r = 0; r < runs; ++r)
            {
                o.push_back(timeRun(*ours, noiseL, noiseR, block));
                l.push_back(timeRun(*lsp, noiseL, noiseR, block));
            }
            const double mo = median(o), ml = median(l);
            std::printf("%s, block %4d: ours %7.2f ns/frame, LSP %7.2f ns/frame, ratio %.3f (median of "
                        "%d alternating runs)\n",
                        modeName, block, mo, ml, mo / ml, runs);
            ours->releaseResources();
            lsp->releaseResources();
        }
    }
    return 0;
}
