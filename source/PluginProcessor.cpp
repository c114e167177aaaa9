#include "PluginProcessor.h"

#include "presets/FactoryPresets.h"
#include "processing/LinearPhase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
const juce::Identifier kStateType{"TIRU2EQState"};

const juce::Identifier kIdProperty{"id"};
const juce::Identifier kValueProperty{"value"};
const juce::Identifier kPresetProperty{"preset"};
const juce::Identifier kDisplayRangeProperty{"displayRange"};

// How long a host bypass takes to fade in or out.
constexpr double kBypassFadeSeconds = 0.02;

// A value the parameter tree would read as NaN or infinity must not reach a parameter:
// such a child is treated like one without a stored value.
void dropNonFiniteValues(juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        if (child.hasProperty(kValueProperty) &&
            !std::isfinite(static_cast<double>(child.getProperty(kValueProperty))))
            child.removeProperty(kValueProperty, nullptr);
    }
}

// True when the bytes are well-formed UTF-8: every multi-byte sequence complete and inside the
// block. JUCE's UTF-8 reading trusts the lead byte and would read past the end of a truncated
// sequence, which a damaged or hostile saved state can contain.
bool isWellFormedUtf8(const juce::uint8* text, size_t size) noexcept
{
    size_t i = 0;
    while (i < size)
    {
        const juce::uint8 c = text[i];
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0 && c >= 0xc2)
            extra = 1;
        else if ((c & 0xf0) == 0xe0)
            extra = 2;
        else if ((c & 0xf8) == 0xf0 && c <= 0xf4)
            extra = 3;
        else
            return false;
        if (extra > size - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// The framework's XML-in-binary envelope: magic, length, UTF-8 text, zero byte. A length larger
// than the block is cut to the block; text that is not well-formed UTF-8 or not XML is refused.
std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};
    auto textSize = static_cast<size_t>(juce::jmin(sizeInBytes - 8, length));
    const auto* text = bytes + 8;
    // The text ends at its first zero byte, as a C string would.
    textSize = static_cast<size_t>(std::find(text, text + textSize, 0) - text);
    if (textSize == 0 || !isWellFormedUtf8(text, textSize))
        return {};
    return juce::parseXML(
        juce::String::fromUTF8(reinterpret_cast<const char*>(text), static_cast<int>(textSize)));
}

// A parameter the restored state does not mention keeps its current value: give it a child
// holding that value, after the restored children (the parameter tree would otherwise reset
// it to its default when it appends the missing child itself). Entries the parameters do not
// know (kept from an earlier restore) are not carried over: only the restored state's own stay.
void appendMissingParameters(juce::ValueTree& restored, const juce::ValueTree& current,
                             const juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto& child : current)
    {
        const auto id = child.getProperty(kIdProperty);
        if (apvts.getParameter(id.toString()) != nullptr &&
            !restored.getChildWithProperty(kIdProperty, id).isValid())
            restored.appendChild(child.createCopy(), nullptr);
    }
}

bool isStepped(const juce::RangedAudioParameter& p)
{
    return p.isDiscrete() || p.isBoolean();
}

// A host may leave a stepped parameter at any normalised value in between (a switch at 0.64). The
// parameter tree skips a restored value whose step did not change, so the host would go on
// reading 0.64 after a restore that says 1. Every stepped parameter is put on the value it had
// when the state was saved, if that is known and on the restored step (a host that restores the
// state it has just taken reads back exactly what it read then), and otherwise exactly on its step.
void settleSteppedParameters(juce::AudioProcessor& processor, const std::vector<float>& whenSaved)
{
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        if (ranged == nullptr || !isStepped(*ranged))
            continue;
        const float step = ranged->convertFrom0to1(ranged->getValue());
        float target = ranged->convertTo0to1(step);
        if (static_cast<size_t>(i) < whenSaved.size() &&
            ranged->convertFrom0to1(whenSaved[(size_t)i]) == step)
            target = whenSaved[(size_t)i];
        if (ranged->getValue() != target)
            ranged->setValueNotifyingHost(target);
    }
}
} // namespace

//==============================================================================
// Builds the linear-phase impulse responses off the audio thread. It polls the parameters
// every 40 ms (or at once when woken) and rebuilds only when a band's static settings, the
// gain scale, the sample rate or the length changed, or when it was asked to.
class EqProcessor::FirBuilder : public juce::Thread
{
public:
    explicit FirBuilder(EqProcessor& p)
        : juce::Thread("TIRU2 EQ linear phase")
        , owner(&p)
    {
    }

    ~FirBuilder() override { stopThread(2000); }

    void run() override
    {
        const LiveCount alive;
        while (!threadShouldExit())
        {
            wake.wait(40);
            if (threadShouldExit())
                break;
            if (owner->phaseRaw->load() <= 0.5f)
                continue; // nothing to build in zero-latency mode; a pending request stays
            buildIfNeeded();
        }
    }

    // Snapshots the settings and, when they differ from the last build or a rebuild was asked
    // for, builds new responses and hands them to the audio thread (processing/LinearPhase).
    // Also called directly off the audio thread by prepareToPlay and a restore, with
    // `immediate` set so the very next block uses them; a lock keeps the callers apart (the
    // audio thread never takes it).
    void buildIfNeeded(bool immediate = false)
    {
        const juce::ScopedLock sl(buildLock);

        eq::BandParams bands[ids::kNumBands];
        for (int b = 0; b < ids::kNumBands; ++b)
            bands[b] = owner->readBand(b);
        const double scale = static_cast<double>(owner->scaleRaw->load()) * 0.01;
        const double fs = owner->sampleRate.load();
        const int n = owner->firLength.load();

        if (!dirty.load() && !work.changed(bands, ids::kNumBands, scale, fs, n))
            return;
        dirty.exchange(false);

        building.store(true);
        const bool published =
            work.build(bands, ids::kNumBands, scale, fs, n, true, owner->linearPhase, immediate);
        building.store(false);
        if (published)
            builds.fetch_add(1);
    }

    juce::WaitableEvent wake;
    EqProcessor* owner;
    std::atomic<bool> dirty{true};
    std::atomic<int> builds{0};
    std::atomic<bool> building{false};
    static inline std::atomic<int> live{0};

private:
    struct LiveCount
    {
        LiveCount() { live.fetch_add(1); }
        ~LiveCount() { live.fetch_sub(1); }
    };

    juce::CriticalSection buildLock;
    linear_phase::ResponseBuilder work;
};

//==============================================================================
EqProcessor::EqProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, kStateType, createLayout())
    , bank(apvts, eqpresets::factoryTable(), {ids::analyzer, ids::phase})
{
    for (int b = 0; b < ids::kNumBands; ++b)
        for (int k = 0; k < ids::kNumBandParams; ++k)
            bandRaw[b][k] = apvts.getRawParameterValue(ids::band(b, ids::names[k]));
    phaseRaw = apvts.getRawParameterValue(ids::phase);
    analyzerRaw = apvts.getRawParameterValue(ids::analyzer);
    scaleRaw = apvts.getRawParameterValue(ids::scale);
    characterRaw = apvts.getRawParameterValue(ids::character);
    mixRaw = apvts.getRawParameterValue(ids::mix);
    gainMatchRaw = apvts.getRawParameterValue(ids::gainMatch);
    compareRaw = apvts.getRawParameterValue(ids::compare);
    outputRaw = apvts.getRawParameterValue(ids::output);
    apvts.addParameterListener(ids::phase, this);
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        bandWatches[(size_t)b].changed = &bandsChanged;
        bandWatches[(size_t)b].bit = 1u << b;
        for (int k = 0; k < ids::kNumBandParams; ++k)
            apvts.addParameterListener(ids::band(b, ids::names[k]), &bandWatches[(size_t)b]);
    }

    linearPhase.prepare(firLength.load(), sampleRate.load());
    output.prepare(sampleRate.load(), outputSettings());

    // Last: the builder reads everything above from its own thread.
    builder = std::make_unique<FirBuilder>(*this);
    builder->startThread();
}

EqProcessor::~EqProcessor()
{
    builder.reset(); // stop the builder before anything it reads goes away
    apvts.removeParameterListener(ids::phase, this);
    for (int b = 0; b < ids::kNumBands; ++b)
        for (int k = 0; k < ids::kNumBandParams; ++k)
            apvts.removeParameterListener(ids::band(b, ids::names[k]), &bandWatches[(size_t)b]);
    cancelPendingUpdate();
}

// The reported latency follows the phase mode as soon as it changes, on whatever thread changed
// it (a state restore, host automation, the editor), so a host that plans its latency
// compensation right after a restore gets it right. The audio path itself switches on the next
// block. The parameter tree calls this after it has updated the raw value the audio thread reads,
// so whoever reads the latency after the mode never sees a latency newer than the mode.
void EqProcessor::parameterChanged(const juce::String&, float)
{
    reportLatency();
}

// Whoever reports last reads the mode last, so concurrent changes (a restore on one thread,
// automation on another) leave the latency of the final mode.
void EqProcessor::reportLatency() noexcept
{
    const juce::SpinLock::ScopedLockType lock(latencyLock);
    setLatencySamples(phaseRaw->load() > 0.5f ? firLength.load() : 0);
}

// A VST3 plug-in reports a value as an edit that the host files in its own copy only from the
// message thread; from other threads a value is queued for the audio path and reaches the host
// later, where it can land on top of whatever the host has set or restored meanwhile. So a program
// that a VST3 host selects from another thread is loaded on the message thread, at the next
// message: a save before that loads it first, and a restore before that supersedes it. The program
// itself is not reported back: a host that set the program parameter already holds it, and an
// edit of it sent back would be recorded as automation.
void EqProcessor::handleAsyncUpdate()
{
    loadPendingProgram();
}

void EqProcessor::loadPendingProgram()
{
    const int index = pendingProgram.exchange(-1);
    if (index >= 0)
        bank.load(index);
}

void EqProcessor::loadProgram(int index)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (wrapperType == wrapperType_VST3 && mm != nullptr && !mm->isThisTheMessageThread())
    {
        pendingProgram.store(index);
        triggerAsyncUpdate();
        return;
    }
    pendingProgram.store(-1);
    bank.load(index);
}

void EqProcessor::announceAllParameters()
{
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners(p->getValue());
}

int EqProcessor::getDisplayRange() const noexcept
{
    const int stored = displayRange.load();
    return stored == kNoDisplayRange ? 12 : stored;
}

void EqProcessor::setDisplayRange(int rangeDb) noexcept
{
    if (displayRange.exchange(rangeDb) == kNoDisplayRange && bank.current() < 0)
        displayRangeFirst.store(true);
}

int EqProcessor::getLinearPhaseBuilds() const noexcept
{
    return builder->builds.load();
}

bool EqProcessor::isLinearPhaseBuilding() const noexcept
{
    return builder->building.load();
}

int EqProcessor::liveLinearPhaseBuilders() noexcept
{
    return FirBuilder::live.load();
}

void EqProcessor::requestRebuild() noexcept
{
    builder->dirty.store(true);
    builder->wake.signal();
}

OutputStage::Settings EqProcessor::outputSettings() const noexcept
{
    OutputStage::Settings s;
    s.character = static_cast<int>(characterRaw->load());
    s.mixPercent = mixRaw->load();
    s.gainMatch = gainMatchRaw->load() > 0.5f;
    s.compare = compareRaw->load() > 0.5f;
    s.outputDb = outputRaw->load();
    return s;
}

const juce::String EqProcessor::getName() const
{
    return "TIRU2 EQ";
}

void EqProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    sampleRate.store(newSampleRate);
    restartEngine();

    const int n = juce::jmax(1, samplesPerBlock);
    firLength.store(linear_phase::firLength(newSampleRate));
    linearPhase.prepare(firLength.load(), newSampleRate);
    requestRebuild();

    dryBuf.setSize(2, n, false, true, false);
    wetBuf.setSize(2, n, false, true, false);

    linearActive = phaseRaw->load() > 0.5f;
    reportLatency();

    if (linearActive)
    {
        // Starting in linear phase: build the responses now, taken at once by the first block,
        // so the very first block is already right, which an offline render needs.
        builder->buildIfNeeded(true);
    }

    output.prepare(newSampleRate, outputSettings());
    bypassStep = static_cast<float>(1.0 / juce::jmax(1.0, kBypassFadeSeconds * newSampleRate));
    prepared.store(true);
}

void EqProcessor::releaseResources()
{
    prepared.store(false);
}

// Forgets every sample heard so far: filter and envelope states, convolution history, the dry
// delay and the output stage's smoothing. Allocation-free, so a host may call it anywhere.
void EqProcessor::reset()
{
    const double fs = sampleRate.load();
    restartEngine();
    linearPhase.reset();
    output.prepare(fs, outputSettings());
}

void EqProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

// A host bypass keeps everything running, so the output stays aligned with the reported latency
// (the dry signal comes from the same delay the processed one goes through), keeps the layout's
// sense (a mono input feeds both outputs) and fades both ways without a click.
void EqProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

void EqProcessor::process(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numIn = juce::jmin(getTotalNumInputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    if (numIn <= 0 || n <= 0)
        return;

    growBuffers(n);

    const bool linear = phaseRaw->load() > 0.5f;
    if (linear != linearActive)
        switchMode(linear);

    const bool cleared = buffer.hasBeenCleared();
    for (int ch = 0; ch < 2; ++ch)
    {
        const int src = juce::jmin(ch, numIn - 1);
        if (cleared)
        {
            dryBuf.clear(ch, 0, n);
            wetBuf.clear(ch, 0, n);
        }
        else
        {
            dryBuf.copyFrom(ch, 0, buffer, src, 0, n);
            wetBuf.copyFrom(ch, 0, buffer, src, 0, n);
        }
    }

    // One pass over the copies (inputs 0 and 1, or 0 twice) gives the input peak and whether
    // every sample is finite; dryBits stays the peak of dry as it goes on.
    std::uint32_t dryBits = 0;
    for (int ch = 0; ch < 2; ++ch)
        dryBits = juce::jmax(dryBits, OutputStage::peakBits(dryBuf.getReadPointer(ch), n));
    float inPeak = OutputStage::fromBits(dryBits);
    if (dryBits >= OutputStage::kNonFinite)
    {
        inPeak = replaceNonFiniteInput(n);
        std::memcpy(&dryBits, &inPeak, sizeof dryBits);
    }
    for (int ch = 2; ch < numIn && !cleared; ++ch)
        inPeak = juce::jmax(inPeak, buffer.getMagnitude(ch, 0, n));
    inLevelDb.store(toMeterDb(inPeak));

    engine.scale = static_cast<double>(scaleRaw->load()) * 0.01;
    if (bandsChanged.load(std::memory_order_relaxed) != 0)
    {
        const std::uint32_t changed = bandsChanged.exchange(0, std::memory_order_acquire);
        for (int b = 0; b < ids::kNumBands; ++b)
            if ((changed >> b) & 1u)
                readBandInto(b, engine.bands[b].target);
    }

    // Whether wet still holds exactly the dry samples: then the stages after the bands can
    // share work between the two.
    bool wetIsDry = false;
    if (linearActive)
    {
        // Delays the dry copy by N, takes new responses when some are ready, convolves.
        linearPhase.process(wetBuf.getWritePointer(0), wetBuf.getWritePointer(1), dryBuf.getWritePointer(0),
                            dryBuf.getWritePointer(1), n);
        for (auto& d : dynGainDb)
            storeIfChanged(d, 0.0f);
    }
    else
    {
        wetIsDry = !engine.process(wetBuf.getWritePointer(0), wetBuf.getWritePointer(1), n);
        for (int b = 0; b < ids::kNumBands; ++b)
            storeIfChanged(dynGainDb[(size_t)b], static_cast<float>(engine.bands[b].dynDb));
    }

    const float* dry[2] = {dryBuf.getReadPointer(0), dryBuf.getReadPointer(1)};
    float* wet[2] = {wetBuf.getWritePointer(0), wetBuf.getWritePointer(1)};

    const int listen = listenBand.load();
    if (listen >= 0 && listen < ids::kNumBands && bandRaw[listen][ids::kUsed]->load() > 0.5f)
    {
        output.audition(static_cast<int>(bandRaw[listen][ids::kType]->load()),
                        bandRaw[listen][ids::kFreq]->load(), bandRaw[listen][ids::kQ]->load(), dry, wet, n);
        wetIsDry = false;
    }

    const auto settings = outputSettings();
    output.character(settings.character, wet, n);
    wetIsDry = wetIsDry && settings.character < 1;

    tapAnalyzer(dry, wet, n, wetIsDry);

    storeIfChanged(gainMatchDb, output.finish(settings, dry, wet, n, wetIsDry));

    // Finiteness of the result and the output peak in one pass over wet (the host receives its
    // two channels and silence beyond); wet that is still dry has dry's.
    std::uint32_t wetBits = dryBits;
    if (!output.passedDryOn())
        wetBits = juce::jmax(OutputStage::peakBits(wet[0], n), OutputStage::peakBits(wet[1], n));
    if (wetBits >= OutputStage::kNonFinite)
    {
        recoverFromOverflow(n);
        wetBits = 0;
    }

    // A host bypass that moves mixes dry into wet: its peak is taken again.
    const bool bypassMoves = bypassed || bypassMix != 0.0f;
    applyBypass(bypassed, n);
    if (bypassMoves)
        wetBits = juce::jmax(OutputStage::peakBits(wet[0], n), OutputStage::peakBits(wet[1], n));
    writeHostOutput(buffer, n);

    const int numOut = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    float outPeak = numOut >= 2 ? OutputStage::fromBits(wetBits) : 0.0f;
    if (numOut == 1)
        outPeak = buffer.getMagnitude(0, 0, n);
    outLevelDb.store(toMeterDb(outPeak));
}

// The rings are fed only with what the analyzer shows: nothing while it is off, the post ring
// alone in "Post". A ring taken up again starts from silence, so no spectrum from before the
// pause reappears.
void EqProcessor::tapAnalyzer(const float* const dry[2], const float* const wet[2], int n,
                              bool wetIsDry) noexcept
{
    const int mode = static_cast<int>(analyzerRaw->load());
    const bool feedPre = mode == 0;
    const bool feedPost = mode <= 1;
    auto clear = [](auto& ring)
    {
        for (auto& x : ring)
            x.store(0.0f, std::memory_order_relaxed);
    };
    if (feedPre && !feedingPre)
        clear(analyzerPre);
    if (feedPost && !feedingPost)
        clear(analyzerPost);
    feedingPre = feedPre;
    feedingPost = feedPost;
    if (!feedPost)
        return;

    const int p = analyzerWrite.load(std::memory_order_relaxed);
    analyzerWrite.store(OutputStage::tapMono(feedPre ? analyzerPre.data() : nullptr, analyzerPost.data(),
                                             kAnalyzerSize - 1, p, dry, wet, n, wetIsDry),
                        std::memory_order_release);
}

// A meter value that did not change is not stored again (a sequentially consistent store
// costs a full barrier); readers see the same value either way.
void EqProcessor::storeIfChanged(std::atomic<float>& meter, float value) noexcept
{
    const float old = meter.load(std::memory_order_relaxed);
    if (std::memcmp(&old, &value, sizeof value) != 0)
        meter.store(value);
}

void EqProcessor::applyBypass(bool bypassed, int n) noexcept
{
    const float target = bypassed ? 1.0f : 0.0f;
    if (bypassMix == target && !bypassed)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* dry = dryBuf.getReadPointer(ch);
        float* wet = wetBuf.getWritePointer(ch);
        float g = bypassMix;
        for (int i = 0; i < n; ++i)
        {
            g = target > g ? juce::jmin(target, g + bypassStep) : juce::jmax(target, g - bypassStep);
            wet[i] += (dry[i] - wet[i]) * g;
        }
        if (ch == 1)
            bypassMix = g;
    }
}

// 20·log10(peak) taken as a multiple of log2(peak): the same value to a unit or two in the last
// place, at well under half the cost of the C library's log10.
float EqProcessor::toMeterDb(float peak) noexcept
{
    constexpr float kDbPerOctave = 6.020599913279624f; // 20·log10(2)
    return peak > 0.0f ? juce::jmax(kDbPerOctave * std::log2(peak), -100.0f) : -100.0f;
}

// A NaN or infinite input sample would stay in every recursive state it reaches. Such samples
// are taken as silence before anything processes them; returns the peak of what remains.
float EqProcessor::replaceNonFiniteInput(int n) noexcept
{
    float peak = 0.0f;
    for (auto* b : {&dryBuf, &wetBuf})
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = b->getWritePointer(ch);
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(x[i]))
                    x[i] = 0.0f;
                peak = juce::jmax(peak, std::abs(x[i]));
            }
        }
    return peak;
}

// Finite input driven past the float range by extreme settings: the block is silenced and the
// processing state it went through starts afresh, so the next block is clean again.
void EqProcessor::recoverFromOverflow(int n) noexcept
{
    wetBuf.clear(0, n);
    restartEngine();
    linearPhase.reset();
    output.prepare(sampleRate.load(), outputSettings());
}

// A host may send more samples than it announced: grow (the only allocation on this path).
void EqProcessor::growBuffers(int n)
{
    if (dryBuf.getNumSamples() < n)
    {
        dryBuf.setSize(2, n, false, true, false);
        wetBuf.setSize(2, n, false, true, false);
    }
}

void EqProcessor::switchMode(bool linear)
{
    linearActive = linear; // the latency was reported when the mode changed
    // A new linear-phase session starts from silence, not the last one's tail, and delays the
    // wet path by N from its first block (a pure delay until its responses arrive).
    if (linear)
        linearPhase.startFresh();
    restartEngine();
    requestRebuild();
}

// Clears every band's state, its targets included: they are read again in full by the next block.
void EqProcessor::restartEngine() noexcept
{
    engine.prepare(sampleRate.load());
    bandsChanged.fetch_or(kAllBands, std::memory_order_relaxed);
}

void EqProcessor::writeHostOutput(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int numOut = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numOut >= 2)
    {
        buffer.copyFrom(0, 0, wetBuf, 0, 0, numSamples);
        buffer.copyFrom(1, 0, wetBuf, 1, 0, numSamples);
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, numSamples);
    }
    else if (numOut == 1)
    {
        const float* l = wetBuf.getReadPointer(0);
        const float* r = wetBuf.getReadPointer(1);
        float* out = buffer.getWritePointer(0);
        for (int i = 0; i < numSamples; ++i)
            out[i] = (l[i] + r[i]) * 0.5f;
        for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, numSamples);
    }
}

double EqProcessor::getTailLengthSeconds() const
{
    return 0.5;
}

bool EqProcessor::acceptsMidi() const
{
    return false;
}

bool EqProcessor::producesMidi() const
{
    return false;
}

bool EqProcessor::isMidiEffect() const
{
    return false;
}

bool EqProcessor::hasEditor() const
{
    return true;
}

int EqProcessor::getNumPrograms()
{
    return juce::jmax(1, bank.size());
}

int EqProcessor::getCurrentProgram()
{
    // A state saved with a preset index this build does not have reads as program 0,
    // so a host never sees a program number outside its list.
    const int pending = pendingProgram.load();
    const int current = pending >= 0 ? pending : bank.current();
    return current >= 0 && current < bank.size() ? current : 0;
}

void EqProcessor::setCurrentProgram(int index)
{
    if (index < 0 || index >= bank.size())
        return;
    loadProgram(index);
}

const juce::String EqProcessor::getProgramName(int index)
{
    if (index < 0 || index >= bank.size())
        return {};
    const auto& p = bank.getPresets()[(size_t)index];
    return p.category + ": " + p.name;
}

void EqProcessor::changeProgramName(int, const juce::String&) {}

void EqProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl(stateLock);
    loadPendingProgram();
    auto tree = apvts.copyState();
    valuesWhenSaved.clear();
    for (auto* p : getParameters())
        valuesWhenSaved.push_back(p->getValue());

    const int preset = bank.current();
    const int range = displayRange.load();
    const auto writePreset = [&]
    {
        if (preset >= 0)
            tree.setProperty(kPresetProperty, preset, nullptr);
    };
    const auto writeRange = [&]
    {
        if (range != kNoDisplayRange)
            tree.setProperty(kDisplayRangeProperty, range, nullptr);
    };
    if (displayRangeFirst.load())
    {
        writeRange();
        writePreset();
    }
    else
    {
        writePreset();
        writeRange();
    }

    destData.reset();
    if (auto xml = tree.createXml())
        copyXmlToBinary(*xml, destData);
}

void EqProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool EqProcessor::restoreState(const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl(stateLock);
    auto xml = parseStateBlock(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(kStateType.toString()))
        return false;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return false;
    dropNonFiniteValues(tree);
    appendMissingParameters(tree, apvts.copyState(), apvts);

    // The root properties live outside the parameter tree (see getStateInformation).
    const int preset =
        tree.hasProperty(kPresetProperty) ? static_cast<int>(tree.getProperty(kPresetProperty)) : -1;
    const bool hasRange = tree.hasProperty(kDisplayRangeProperty);
    const int range = hasRange ? static_cast<int>(tree.getProperty(kDisplayRangeProperty)) : kNoDisplayRange;
    displayRangeFirst.store(hasRange && tree.getPropertyName(0) == kDisplayRangeProperty);
    tree.removeProperty(kPresetProperty, nullptr);
    tree.removeProperty(kDisplayRangeProperty, nullptr);

    pendingProgram.store(-1); // superseded by the restored state
    apvts.replaceState(tree);
    settleSteppedParameters(*this, valuesWhenSaved);
    displayRange.store(range);
    bank.restoreCurrent(preset);
    prepareLinearPhaseAfterRestore();

    // Hosts that keep their own copy of every value (LV2 hosts among them) hear each one, also
    // those the restore left as they were.
    announceAllParameters();
    return true;
}

// A restore into linear phase while the host is running builds the responses here, so the first
// block in the new mode already convolves with them.
void EqProcessor::prepareLinearPhaseAfterRestore()
{
    if (prepared.load() && phaseRaw->load() > 0.5f)
    {
        builder->dirty.store(true);
        builder->buildIfNeeded(true);
    }
}

bool EqProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    if (in == out)
        return true;
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

eq::BandParams EqProcessor::readBand(int band) const
{
    eq::BandParams p;
    readBandInto(band, p);
    return p;
}

// Written field by field into the caller's record: the audio thread fills the engine's targets
// in place (a returned copy would be read back in wide moves right after its narrow stores,
// which the processor cannot forward and waits for).
void EqProcessor::readBandInto(int band, eq::BandParams& p) const noexcept
{
    const auto& raw = bandRaw[band];
    p.used = raw[ids::kUsed]->load() > 0.5f;
    p.on = raw[ids::kOn]->load() > 0.5f;
    p.type = static_cast<int>(raw[ids::kType]->load());
    p.slope = static_cast<int>(raw[ids::kSlope]->load());
    p.place = static_cast<int>(raw[ids::kPlace]->load());
    p.freq = raw[ids::kFreq]->load();
    p.gain = raw[ids::kGain]->load();
    p.q = raw[ids::kQ]->load();
    p.dyn = raw[ids::kDyn]->load() > 0.5f;
    p.thr = raw[ids::kThr]->load();
    p.range = raw[ids::kRange]->load();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EqProcessor();
}
