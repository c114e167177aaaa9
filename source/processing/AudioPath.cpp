#include "AudioPath.h"

#include "LinearPhaseBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// How long a host bypass takes to fade in or out.
constexpr double kBypassFadeSeconds = 0.02;

float magnitude(const float* x, int n) noexcept
{
    return OutputStage::fromBits(OutputStage::peakBits(x, n));
}
} // namespace

AudioPath::AudioPath(const Controls& c, const Published& p)
    : controls(c)
    , published(p)
{
}

void AudioPath::prepare(double fs, int maxBlock, int firLength)
{
    sampleRate = fs;
    capacity = std::max(1, maxBlock);
    for (auto& ch : dryBuf)
        ch.assign(static_cast<std::size_t>(capacity), 0.0f);
    for (auto& ch : wetBuf)
        ch.assign(static_cast<std::size_t>(capacity), 0.0f);
    restartEngine();
    linearPhase.prepare(firLength, fs);
    linearActive = controls.linearPhase();
    linearRunning.store(linearActive, std::memory_order_release);
    output.prepare(fs, outputSettings());
    bypassStep = static_cast<float>(1.0 / std::max(1.0, kBypassFadeSeconds * fs));
}

void AudioPath::reset() noexcept
{
    restartEngine();
    linearPhase.reset();
    output.prepare(sampleRate, outputSettings());
}

OutputStage::Settings AudioPath::outputSettings() const noexcept
{
    OutputStage::Settings s;
    s.character = static_cast<int>(controls.character->load());
    s.mixPercent = controls.mix->load();
    s.gainMatch = controls.gainMatch->load() > 0.5f;
    s.compare = controls.compare->load() > 0.5f;
    s.outputDb = controls.output->load();
    return s;
}

void AudioPath::process(float* const* channels, int numChannels, int numIn, int numOut, int n,
                        bool inputCleared, bool bypassed, bool offline) noexcept
{
    numIn = std::min(numIn, numChannels);
    if (numIn <= 0 || n <= 0 || capacity <= 0)
        return;
    if (n <= capacity && numChannels <= kMaxChannels)
    {
        processPiece(channels, numChannels, numIn, numOut, n, inputCleared, bypassed, offline);
        return;
    }
    // Longer than announced: announced-size pieces, exactly as a host sending them would.
    float* piece[kMaxChannels];
    const int used = std::min(numChannels, kMaxChannels);
    for (int ch = kMaxChannels; ch < numChannels; ++ch)
        std::fill(channels[ch], channels[ch] + n, 0.0f);
    for (int done = 0; done < n; done += capacity)
    {
        for (int ch = 0; ch < used; ++ch)
            piece[ch] = channels[ch] + done;
        processPiece(piece, used, std::min(numIn, used), numOut, std::min(capacity, n - done), inputCleared,
                     bypassed, offline);
    }
}

void AudioPath::processPiece(float* const* channels, int numChannels, int numIn, int numOut, int n,
                             bool cleared, bool bypassed, bool offline) noexcept
{
    if (builder != nullptr)
        builder->setOffline(offline);
    const bool linear = controls.linearPhase();
    if (linear != linearActive)
        switchMode(linear, offline);

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = channels[std::min(ch, numIn - 1)];
        if (cleared)
        {
            std::fill_n(dryBuf[ch].data(), n, 0.0f);
            std::fill_n(wetBuf[ch].data(), n, 0.0f);
        }
        else
        {
            std::memcpy(dryBuf[ch].data(), src, sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(wetBuf[ch].data(), src, sizeof(float) * static_cast<std::size_t>(n));
        }
    }

    // One pass over the copies (inputs 0 and 1, or 0 twice) gives the input peak and whether
    // every sample is finite; dryBits stays the peak of dry as it goes on.
    std::uint32_t dryBits = 0;
    for (int ch = 0; ch < 2; ++ch)
        dryBits = std::max(dryBits, OutputStage::peakBits(dryBuf[ch].data(), n));
    float inPeak = OutputStage::fromBits(dryBits);
    if (dryBits >= OutputStage::kNonFinite)
    {
        inPeak = replaceNonFiniteInput(n);
        std::memcpy(&dryBits, &inPeak, sizeof dryBits);
    }
    for (int ch = 2; ch < numIn && !cleared; ++ch)
        inPeak = std::max(inPeak, magnitude(channels[ch], n));
    published.inLevelDb->store(toMeterDb(inPeak));

    engine.scale = controls.gainScale();
    if (bandsChanged.load(std::memory_order_relaxed) != 0)
    {
        const std::uint32_t changed = bandsChanged.exchange(0, std::memory_order_acquire);
        for (int b = 0; b < Controls::kNumBands; ++b)
            if ((changed >> b) & 1u)
                controls.readBand(b, engine.bands[b].target);
    }

    // Whether wet still holds exactly the dry samples: then the stages after the bands can
    // share work between the two.
    bool wetIsDry = false;
    if (linearActive)
    {
        // Not in real time, a change is built here, so the convolutions take it in this block.
        if (offline && builder != nullptr)
            builder->buildIfNeeded(false);
        // Delays the dry copy by N, takes new responses when some are ready, convolves.
        linearPhase.process(wetBuf[0].data(), wetBuf[1].data(), dryBuf[0].data(), dryBuf[1].data(), n);
        for (int b = 0; b < Controls::kNumBands; ++b)
            storeIfChanged(published.dynGainDb[b], 0.0f);
    }
    else
    {
        wetIsDry = !engine.process(wetBuf[0].data(), wetBuf[1].data(), n);
        for (int b = 0; b < Controls::kNumBands; ++b)
            storeIfChanged(published.dynGainDb[b], static_cast<float>(engine.bands[b].dynDb));
    }

    const float* dry[2] = {dryBuf[0].data(), dryBuf[1].data()};
    float* wet[2] = {wetBuf[0].data(), wetBuf[1].data()};

    const int listen = published.listenBand->load();
    if (listen >= 0 && listen < Controls::kNumBands && controls.band[listen][Controls::used]->load() > 0.5f)
    {
        const auto& raw = controls.band[listen];
        output.audition(static_cast<int>(raw[Controls::type]->load()), raw[Controls::freq]->load(),
                        raw[Controls::q]->load(), dry, wet, n);
        wetIsDry = false;
    }

    const auto settings = outputSettings();
    output.character(settings.character, wet, n);
    wetIsDry = wetIsDry && settings.character < 1;

    tapAnalyzer(dry, wet, n, wetIsDry);

    storeIfChanged(*published.gainMatchDb, output.finish(settings, dry, wet, n, wetIsDry));

    // Finiteness of the result and the output peak in one pass over wet (the host receives its
    // two channels and silence beyond); wet that is still dry has dry's.
    std::uint32_t wetBits = dryBits;
    if (!output.passedDryOn())
        wetBits = std::max(OutputStage::peakBits(wet[0], n), OutputStage::peakBits(wet[1], n));
    if (wetBits >= OutputStage::kNonFinite)
    {
        recoverFromOverflow(n);
        wetBits = 0;
    }

    // A host bypass that moves mixes dry into wet: its peak is taken again.
    const bool bypassMoves = bypassed || bypassMix != 0.0f;
    applyBypass(bypassed, n);
    if (bypassMoves)
        wetBits = std::max(OutputStage::peakBits(wet[0], n), OutputStage::peakBits(wet[1], n));
    writeHostOutput(channels, numChannels, numOut, n);

    const int outs = std::min(numOut, numChannels);
    float outPeak = outs >= 2 ? OutputStage::fromBits(wetBits) : 0.0f;
    if (outs == 1)
        outPeak = magnitude(channels[0], n);
    published.outLevelDb->store(toMeterDb(outPeak));
}

// The rings are fed only with what the analyzer shows: nothing while it is off, the post ring
// alone in "Post". A ring taken up again starts from silence, so no spectrum from before the
// pause reappears.
void AudioPath::tapAnalyzer(const float* const dry[2], const float* const wet[2], int n,
                            bool wetIsDry) noexcept
{
    const int mode = static_cast<int>(controls.analyzer->load());
    const bool feedPre = mode == 0;
    const bool feedPost = mode <= 1;
    const int size = published.analyzerMask + 1;
    auto clear = [size](std::atomic<float>* ring)
    {
        for (int i = 0; i < size; ++i)
            ring[i].store(0.0f, std::memory_order_relaxed);
    };
    if (feedPre && !feedingPre)
        clear(published.analyzerPre);
    if (feedPost && !feedingPost)
        clear(published.analyzerPost);
    feedingPre = feedPre;
    feedingPost = feedPost;
    if (!feedPost)
        return;

    const int p = published.analyzerWrite->load(std::memory_order_relaxed);
    published.analyzerWrite->store(OutputStage::tapMono(feedPre ? published.analyzerPre : nullptr,
                                                        published.analyzerPost, published.analyzerMask, p,
                                                        dry, wet, n, wetIsDry),
                                   std::memory_order_release);
}

// A meter value that did not change is not stored again (a sequentially consistent store
// costs a full barrier); readers see the same value either way.
void AudioPath::storeIfChanged(std::atomic<float>& meter, float value) noexcept
{
    const float old = meter.load(std::memory_order_relaxed);
    if (std::memcmp(&old, &value, sizeof value) != 0)
        meter.store(value);
}

// A host bypass keeps everything running, so the output stays aligned with the reported latency
// (the dry signal comes from the same delay the processed one goes through), keeps the layout's
// sense (a mono input feeds both outputs) and fades both ways without a click.
void AudioPath::applyBypass(bool bypassed, int n) noexcept
{
    const float target = bypassed ? 1.0f : 0.0f;
    if (bypassMix == target && !bypassed)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* dry = dryBuf[ch].data();
        float* wet = wetBuf[ch].data();
        float g = bypassMix;
        for (int i = 0; i < n; ++i)
        {
            g = target > g ? std::min(target, g + bypassStep) : std::max(target, g - bypassStep);
            wet[i] += (dry[i] - wet[i]) * g;
        }
        if (ch == 1)
            bypassMix = g;
    }
}

// 20·log10(peak) taken as a multiple of log2(peak): the same value to a unit or two in the last
// place, at well under half the cost of the C library's log10.
float AudioPath::toMeterDb(float peak) noexcept
{
    constexpr float kDbPerOctave = 6.020599913279624f; // 20·log10(2)
    return peak > 0.0f ? std::max(kDbPerOctave * std::log2(peak), -100.0f) : -100.0f;
}

// A NaN or infinite input sample would stay in every recursive state it reaches. Such samples
// are taken as silence before anything processes them; returns the peak of what remains.
float AudioPath::replaceNonFiniteInput(int n) noexcept
{
    float peak = 0.0f;
    for (auto* pair : {dryBuf, wetBuf})
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = pair[c];
            float* x = ch.data();
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(x[i]))
                    x[i] = 0.0f;
                peak = std::max(peak, std::abs(x[i]));
            }
        }
    return peak;
}

// Finite input driven past the float range by extreme settings: the block is silenced and the
// processing state it went through starts afresh, so the next block is clean again.
void AudioPath::recoverFromOverflow(int n) noexcept
{
    for (auto& ch : wetBuf)
        std::fill_n(ch.data(), n, 0.0f);
    restartEngine();
    linearPhase.reset();
    output.prepare(sampleRate, outputSettings());
}

void AudioPath::switchMode(bool linear, bool offline) noexcept
{
    linearActive = linear;
    linearRunning.store(linear, std::memory_order_release);
    // A new linear-phase session starts from silence, not the last one's tail, and delays the
    // wet path by N from its first block (a pure delay until its responses arrive).
    if (linear)
        linearPhase.startFresh();
    restartEngine();
    if (builder == nullptr)
        return;
    builder->requestFromAudioThread();
    // Not in real time the responses are built now and taken at once: the first block in the
    // new mode is already convolved with them, wherever the switch falls.
    if (linear && offline)
        builder->buildIfNeeded(true);
}

// Clears every band's state, its targets included: they are read again in full by the next block.
void AudioPath::restartEngine() noexcept
{
    engine.prepare(sampleRate);
    bandsChanged.fetch_or(kAllBands, std::memory_order_relaxed);
}

void AudioPath::writeHostOutput(float* const* channels, int numChannels, int numOut, int n) noexcept
{
    const int outs = std::min(numOut, numChannels);
    const auto bytes = sizeof(float) * static_cast<std::size_t>(n);
    if (outs >= 2)
    {
        std::memcpy(channels[0], wetBuf[0].data(), bytes);
        std::memcpy(channels[1], wetBuf[1].data(), bytes);
        for (int ch = 2; ch < numChannels; ++ch)
            std::fill_n(channels[ch], n, 0.0f);
    }
    else if (outs == 1)
    {
        const float* l = wetBuf[0].data();
        const float* r = wetBuf[1].data();
        float* out = channels[0];
        for (int i = 0; i < n; ++i)
            out[i] = (l[i] + r[i]) * 0.5f;
        for (int ch = 1; ch < numChannels; ++ch)
            std::fill_n(channels[ch], n, 0.0f);
    }
}
