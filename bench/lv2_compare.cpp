// Side by side with LSP's 16-band parametric EQ (para_equalizer_x16_stereo, Debian
// lsp-plugins-lv2), both loaded as LV2 plug-ins through lilv, the way a plain LV2 host such as
// jalv or Ardour runs them: every port connected, control ports at their defaults and then at the
// scenario's values (set by port symbol), atom inputs given valid empty sequences, and nothing
// between the host and lilv_instance_run. A plug-in whose parameters are patch:writable
// properties rather than control ports (ours, as JUCE's LV2 wrapper writes it) gets the scenario's
// values as patch:Set messages on its control input, named by the property URI's last part. Times the run
// calls over 10 s of stereo noise (48 kHz unless asked otherwise) at blocks 512 and 64 and prints ns
// per stereo frame, median of alternating runs, and the ratio.
//
// Usage: tiru2_lv2_compare [our bundle dir, "" for the built one] [runs] [scenario name filter]
//                          [sample rate, 48000 by default]
// Without a bundle dir it loads the bundle built beside this tool. LSP's plug-in is found on the
// ordinary LV2 path (LV2_PATH or the system directories). Run by hand on a quiet machine.
//
// To add a comparison, add a row to scenarios(): a name, and the port values of each plug-in.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
double benchRate = 48000.0; // the sample rate the plug-ins run at (fourth argument)
constexpr int kSeconds = 10;
constexpr int kAtomCapacity = 1 << 16;
const char* const kOursUri = TIRU2_LV2_URI;
const char* const kLspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

using PortValues = std::vector<std::pair<std::string, float>>;

struct Scenario
{
    std::string name;
    PortValues ours;
    PortValues lsp;
    bool settle = false; // give background work (filter builds) time before timing
};

double bellFreq(int i)
{
    return 32.0 * std::pow(16000.0 / 32.0, i / 15.0);
}

// 16 Bells, +3 dB, Q 1, log-spaced from 32 Hz to 16 kHz, on both plug-ins.
Scenario bells(const std::string& name, float oursPhase, float lspMode)
{
    Scenario s{name, {{"phase", oursPhase}}, {{"mode", lspMode}}, oursPhase != 0.0f};
    for (int i = 0; i < 16; ++i)
    {
        const std::string b = "b" + std::to_string(i + 1) + "_";
        const auto f = static_cast<float>(bellFreq(i));
        s.ours.insert(
            s.ours.end(),
            {{b + "used", 1.0f}, {b + "type", 0.0f}, {b + "freq", f}, {b + "gain", 3.0f}, {b + "q", 1.0f}});
        const std::string n = "_" + std::to_string(i);
        s.lsp.insert(s.lsp.end(), {{"ft" + n, 1.0f},
                                   {"fm" + n, 0.0f},
                                   {"f" + n, f},
                                   {"g" + n, static_cast<float>(std::pow(10.0, 3.0 / 20.0))},
                                   {"q" + n, 1.0f}});
    }
    return s;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;
    // Every band off: our defaults have no band in use, LSP's have every filter type Off.
    list.push_back({"every band off", {}, {}});
    // And with our analyzer off too, which then taps nothing.
    list.push_back({"every band off, analyzer off", {{"analyzer", 2.0f}}, {}});
    list.push_back(bells("16 bells, zero latency (LSP: IIR)", 0.0f, 0.0f));
    list.push_back(bells("16 bells, linear phase (LSP: FIR)", 1.0f, 1.0f));
    return list;
}

// The URID map every plug-in here requires, and the unmap some use for diagnostics.
struct UridMap
{
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map(const char* uri)
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = ids.find(uri);
        if (it != ids.end())
            return it->second;
        uris.emplace_back(uri);
        return ids[uri] = static_cast<LV2_URID>(uris.size());
    }

    const char* unmap(LV2_URID id)
    {
        std::lock_guard<std::mutex> g(lock);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    static LV2_URID mapFn(LV2_URID_Map_Handle h, const char* uri)
    {
        return static_cast<UridMap*>(h)->map(uri);
    }
    static const char* unmapFn(LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        return static_cast<UridMap*>(h)->unmap(id);
    }
};

// The host side of one instance: its features, port buffers and the instance itself.
class Host
{
public:
    Host(LilvWorld* world, const LilvPlugin* plugin, UridMap& urids, int block)
        : plugin_(plugin)
        , block_(block)
    {
        mapFeature_ = {&urids, UridMap::mapFn};
        unmapFeature_ = {&urids, UridMap::unmapFn};
        rate_ = static_cast<float>(benchRate);
        const LV2_URID atomInt = urids.map(LV2_ATOM__Int), atomFloat = urids.map(LV2_ATOM__Float);
        options_ = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                     atomInt, &minBlock_},
                    {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                     atomInt, &block_},
                    {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                     atomInt, &block_},
                    {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt,
                     &atomSize_},
                    {LV2_OPTIONS_INSTANCE, 0, urids.map("http://lv2plug.in/ns/ext/parameters#sampleRate"),
                     sizeof(float), atomFloat, &rate_},
                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        features_[0] = {LV2_URID__map, &mapFeature_};
        features_[1] = {LV2_URID__unmap, &unmapFeature_};
        features_[2] = {LV2_OPTIONS__options, options_.data()};
        features_[3] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        featureList_ = {&features_[0], &features_[1], &features_[2], &features_[3], nullptr};

        instance_ = lilv_plugin_instantiate(plugin, benchRate, featureList_.data());
        if (instance_ == nullptr)
            return;

        atomChunk_ = urids.map(LV2_ATOM__Chunk);
        atomSequence_ = urids.map(LV2_ATOM__Sequence);
        lv2_atom_forge_init(&forge_, &mapFeature_);
        patchSet_ = urids.map(LV2_PATCH__Set);
        patchProperty_ = urids.map(LV2_PATCH__property);
        patchValue_ = urids.map(LV2_PATCH__value);

        // Parameters offered as properties: known by the last part of their URI.
        LilvNode* writable = lilv_new_uri(world, LV2_PATCH__writable);
        LilvNodes* props = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), writable, nullptr);
        LILV_FOREACH(nodes, it, props)
        {
            const std::string uri = lilv_node_as_uri(lilv_nodes_get(props, it));
            const size_t cut = uri.find_last_of(":#/");
            propertyBySymbol_[uri.substr(cut + 1)] = urids.map(uri.c_str());
        }
        lilv_nodes_free(props);
        lilv_node_free(writable);
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
        LilvNode* reportsLatency = lilv_new_uri(world, LV2_CORE__reportsLatency);

        const uint32_t n = lilv_plugin_get_num_ports(plugin);
        controls_.assign(n, 0.0f);
        std::vector<float> defaults(n, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < n; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audio))
            {
                (isInput ? audioIn_ : audioOut_).push_back(i);
            }
            else if (lilv_port_is_a(plugin, port, control))
            {
                controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                if (isInput)
                    controlBySymbol_[symbol] = i;
                else if (lilv_port_has_property(plugin, port, reportsLatency))
                    latencyPort_ = static_cast<int>(i);
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                atoms_.push_back({i, isInput, std::vector<uint64_t>(kAtomCapacity / sizeof(uint64_t))});
                lilv_instance_connect_port(instance_, i, atoms_.back().buffer.data());
            }
            else if (!lilv_port_has_property(plugin, port, optional))
            {
                std::fprintf(stderr, "  port %s: a kind this host does not know\n", symbol.c_str());
            }
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
        lilv_node_free(input);
        lilv_node_free(optional);
        lilv_node_free(reportsLatency);

        // The buffers of the atom ports moved while the list grew: connect them again.
        for (auto& a : atoms_)
            lilv_instance_connect_port(instance_, a.index, a.buffer.data());
        out_.assign(audioOut_.size(), std::vector<float>(static_cast<size_t>(block_)));
        for (size_t c = 0; c < audioOut_.size(); ++c)
            lilv_instance_connect_port(instance_, audioOut_[c], out_[c].data());
        lilv_instance_activate(instance_);
    }

    ~Host()
    {
        if (instance_ != nullptr)
        {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
    }

    double lastGainDb = 0.0; // output against input level of the last run: shows the settings took

    // The latency the plug-in reports, in frames (the mode it runs in shows here).
    int latency() const
    {
        return latencyPort_ >= 0 ? static_cast<int>(controls_[static_cast<size_t>(latencyPort_)]) : 0;
    }

    bool ok() const { return instance_ != nullptr && audioIn_.size() >= 2 && audioOut_.size() >= 2; }

    bool set(const PortValues& values)
    {
        bool all = true;
        for (const auto& [symbol, value] : values)
        {
            auto it = controlBySymbol_.find(symbol);
            if (it != controlBySymbol_.end())
            {
                controls_[it->second] = value;
                continue;
            }
            auto prop = propertyBySymbol_.find(symbol);
            if (prop != propertyBySymbol_.end())
            {
                pendingSets_.emplace_back(prop->second, value);
                continue;
            }
            {
                std::fprintf(stderr, "  %s: no control port \"%s\"\n",
                             lilv_node_as_string(lilv_plugin_get_uri(plugin_)), symbol.c_str());
                all = false;
            }
        }
        return all;
    }

    // Runs the whole noise once in blocks; returns ns per stereo frame of the run calls alone.
    double timeRun(const std::vector<float>& left, const std::vector<float>& right)
    {
        const size_t total = left.size(), block = static_cast<size_t>(block_);
        std::chrono::steady_clock::duration spent{};
        size_t frames = 0;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (size_t start = 0; start + block <= total; start += block)
        {
            // The inputs point into the noise itself (the run may not write them), so there are
            // no copies to leave out of the timing. Atom inputs are empty sequences each block,
            // atom outputs offer their whole capacity, as a host resets them.
            lilv_instance_connect_port(instance_, audioIn_[0], const_cast<float*>(left.data() + start));
            lilv_instance_connect_port(instance_, audioIn_[1], const_cast<float*>(right.data() + start));
            resetAtoms();
            const auto t0 = std::chrono::steady_clock::now();
            lilv_instance_run(instance_, static_cast<uint32_t>(block));
            spent += std::chrono::steady_clock::now() - t0;
            frames += block;
            for (size_t i = 0; i < block; ++i)
            {
                inEnergy +=
                    double(left[start + i]) * left[start + i] + double(right[start + i]) * right[start + i];
                outEnergy += double(out_[0][i]) * out_[0][i] + double(out_[1][i]) * out_[1][i];
            }
        }
        lastGainDb = 10.0 * std::log10(outEnergy / inEnergy);
        return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(frames);
    }

private:
    struct AtomPort
    {
        uint32_t index;
        bool input;
        std::vector<uint64_t> buffer; // 8-byte aligned, as atoms need
    };

    void resetAtoms()
    {
        for (auto& a : atoms_)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
            if (a.input && !pendingSets_.empty())
            {
                writeSets(a.buffer);
            }
            else if (a.input)
            {
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = atomSequence_;
                seq->body.unit = 0;
                seq->body.pad = 0;
            }
            else
            {
                seq->atom.size = kAtomCapacity - sizeof(LV2_Atom);
                seq->atom.type = atomChunk_;
            }
        }
    }

    // The pending property values as one sequence of patch:Set events at frame 0 (the first
    // block of a run, which the warm-up runs leave untimed).
    void writeSets(std::vector<uint64_t>& buffer)
    {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(buffer.data()), kAtomCapacity);
        LV2_Atom_Forge_Frame seqFrame;
        lv2_atom_forge_sequence_head(&forge_, &seqFrame, 0);
        for (const auto& [property, value] : pendingSets_)
        {
            LV2_Atom_Forge_Frame objFrame;
            lv2_atom_forge_frame_time(&forge_, 0);
            lv2_atom_forge_object(&forge_, &objFrame, 0, patchSet_);
            lv2_atom_forge_key(&forge_, patchProperty_);
            lv2_atom_forge_urid(&forge_, property);
            lv2_atom_forge_key(&forge_, patchValue_);
            lv2_atom_forge_float(&forge_, value);
            lv2_atom_forge_pop(&forge_, &objFrame);
        }
        lv2_atom_forge_pop(&forge_, &seqFrame);
        pendingSets_.clear();
    }

    const LilvPlugin* plugin_;
    int32_t block_;
    int32_t minBlock_ = 1;
    int32_t atomSize_ = kAtomCapacity;
    float rate_;
    LV2_URID atomChunk_ = 0, atomSequence_ = 0;
    LV2_URID_Map mapFeature_{};
    LV2_URID_Unmap unmapFeature_{};
    std::vector<LV2_Options_Option> options_;
    LV2_Feature features_[4]{};
    std::vector<const LV2_Feature*> featureList_;
    LilvInstance* instance_ = nullptr;
    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<float> controls_;
    int latencyPort_ = -1;
    std::map<std::string, uint32_t> controlBySymbol_;
    std::map<std::string, LV2_URID> propertyBySymbol_;
    std::vector<std::pair<LV2_URID, float>> pendingSets_;
    LV2_Atom_Forge forge_{};
    LV2_URID patchSet_ = 0, patchProperty_ = 0, patchValue_ = 0;
    std::vector<AtomPort> atoms_;
    std::vector<std::vector<float>> out_;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

const LilvPlugin* findPlugin(LilvWorld* world, const char* uri)
{
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return p;
}
} // namespace

int main(int argc, char** argv)
{
    std::string bundle = argc > 1 && argv[1][0] != 0 ? argv[1] : TIRU2_LV2_BUNDLE;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string filter = argc > 3 ? argv[3] : "";
    if (argc > 4 && std::atof(argv[4]) > 0.0)
        benchRate = std::atof(argv[4]);
    if (!bundle.empty() && bundle.back() != '/')
        bundle += '/';

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world); // the LV2 path: LSP's plug-in
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri); // ours, from the build tree
    lilv_node_free(bundleUri);

    const LilvPlugin* ours = findPlugin(world, kOursUri);
    const LilvPlugin* lsp = findPlugin(world, kLspUri);
    if (ours == nullptr || lsp == nullptr)
    {
        std::fprintf(stderr, "could not find %s\n",
                     ours == nullptr ? (bundle + " (" + kOursUri + ")").c_str()
                                     : "LSP's para_equalizer_x16_stereo (lsp-plugins-lv2)");
        lilv_world_free(world);
        return 1;
    }

    std::vector<float> noiseL(static_cast<size_t>(benchRate) * kSeconds), noiseR(noiseL.size());
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (size_t i = 0; i < noiseL.size(); ++i)
    {
        noiseL[i] = dist(rng);
        noiseR[i] = dist(rng);
    }

    std::printf("ours: %s (%s)\nLSP:  %s\n", kOursUri, bundle.c_str(), kLspUri);
    std::printf("%-36s %6s %12s %12s %7s %8s %8s %8s %8s\n", "scenario", "block", "ours ns/fr", "LSP ns/fr",
                "ratio", "ours dB", "LSP dB", "ours lat", "LSP lat");
    UridMap urids;
    int failures = 0;
    for (const auto& scenario : scenarios())
    {
        if (!filter.empty() && scenario.name.find(filter) == std::string::npos)
            continue;
        for (const int block : {512, 64})
        {
            Host a(world, ours, urids, block), b(world, lsp, urids, block);
            if (!a.ok() || !b.ok())
            {
                std::fprintf(stderr, "%s: could not instantiate %s with stereo audio\n",
                             scenario.name.c_str(), a.ok() ? "LSP" : "ours");
                ++failures;
                continue;
            }
            if (!a.set(scenario.ours) || !b.set(scenario.lsp))
            {
                ++failures;
                continue;
            }
            // Warm-up passes let the parameter changes and any filter builds settle.
            a.timeRun(noiseL, noiseR);
            b.timeRun(noiseL, noiseR);
            if (scenario.settle)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            a.timeRun(noiseL, noiseR);
            b.timeRun(noiseL, noiseR);
            std::vector<double> o, l;
            for (int r = 0; r < runs; ++r)
            {
                o.push_back(a.timeRun(noiseL, noiseR));
                l.push_back(b.timeRun(noiseL, noiseR));
            }
            const double mo = median(o), ml = median(l);
            std::printf("%-36s %6d %12.2f %12.2f %7.3f %8.2f %8.2f %8d %8d\n", scenario.name.c_str(), block,
                        mo, ml, mo / ml, a.lastGainDb, b.lastGainDb, a.latency(), b.latency());
            std::fflush(stdout);
        }
    }
    std::printf(
        "(wall time of lilv_instance_run per stereo frame, median of %d alternating runs over %d s of "
        "%g kHz noise; dB: output level against input, near 0 when a plug-in leaves the signal alone)\n",
        runs, kSeconds, benchRate / 1000.0);
    lilv_world_free(world);
    return failures == 0 ? 0 : 1;
}
