#pragma once

#include "dsp/BandParams.h"

#include <atomic>

// Where the audio path and the linear-phase builder read the parameters: the raw values the
// parameter tree keeps, one atomic float per parameter in its plain unit, read lock-free. The
// processor fills the pointers once; nothing here knows the parameter tree.
struct Controls
{
    static constexpr int kNumBands = 16;
    // Per band, in the order the band's parameters are registered.
    enum Band
    {
        used,
        on,
        type,
        freq,
        gain,
        q,
        slope,
        place,
        dyn,
        thr,
        range,
        kNumBandControls
    };
    std::atomic<float>* band[kNumBands][kNumBandControls] = {};

    std::atomic<float>* phase = nullptr;
    std::atomic<float>* analyzer = nullptr;
    std::atomic<float>* scale = nullptr;
    std::atomic<float>* character = nullptr;
    std::atomic<float>* mix = nullptr;
    std::atomic<float>* gainMatch = nullptr;
    std::atomic<float>* compare = nullptr;
    std::atomic<float>* output = nullptr;

    bool linearPhase() const noexcept { return phase->load() > 0.5f; }
    double gainScale() const noexcept { return static_cast<double>(scale->load()) * 0.01; }

    // Written field by field into the caller's record: the audio thread fills the engine's
    // targets in place (a returned copy would be read back in wide moves right after its narrow
    // stores, which the processor cannot forward and waits for).
    void readBand(int b, eq::BandParams& p) const noexcept
    {
        const auto& raw = band[b];
        p.used = raw[used]->load() > 0.5f;
        p.on = raw[on]->load() > 0.5f;
        p.type = static_cast<int>(raw[type]->load());
        p.slope = static_cast<int>(raw[slope]->load());
        p.place = static_cast<int>(raw[place]->load());
        p.freq = raw[freq]->load();
        p.gain = raw[gain]->load();
        p.q = raw[q]->load();
        p.dyn = raw[dyn]->load() > 0.5f;
        p.thr = raw[thr]->load();
        p.range = raw[range]->load();
    }
};
