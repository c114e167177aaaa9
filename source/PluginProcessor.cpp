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
// it to its default when it appends the missing child itself).
void appendMissingParameters(juce::ValueTree& restored, const juce::ValueTree& current)
{
    for (const auto& child : current)
    {
        const auto id = child.getProperty(kIdProperty);
        if (!restored.getChildWithProperty(kIdProperty, id).isValid())
            restored.appendChild(child.createCopy(), nullptr);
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
    // for, builds new responses and hands them to the audio thread. Also called directly by
    // prepareToPlay, so a lock keeps the two callers apart (the audio thread never takes it).
    void buildIfNeeded()
    {
        const juce::ScopedLock sl(buildLock);

        eq::BandParams bands[ids::kNumBands];
        for (int b = 0; b < ids::kNumBands; ++b)
            bands[b] = owner->readBand(b);
        const double scale = static_cast<double>(owner->scaleRaw->load()) * 0.01;
        const double fs = owner->sampleRate.load();
        const int n = owner->firLength.load();

        if (!dirty.load() && !changedSinceLastBuild(bands, scale, fs, n))
            return;

        dirty.exchange(false);
        std::copy(std::begin(bands), std::end(bands), std::begin(lastBands));
        lastScale = scale;
        lastRate = fs;
        lastLength = n;

        building.store(true);
        const auto mags = linear_phase::magnitudes(bands, ids::kNumBands, scale, fs, n);
        juce::AudioBuffer<float> lr, ms;
        linear_phase::impulseResponses(mags, n, lr, ms);
        building.store(false);

        {
            const juce::SpinLock::ScopedLockType lock(owner->irLock);
            std::swap(owner->pendingLR, lr);
            std::swap(owner->pendingMS, ms);
            owner->pendingRate = fs;
            owner->irReady.store(true);
        }
        builds.fetch_add(1);
        // lr and ms now hold the responses that were never loaded: freed here, outside the lock.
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

    static bool sameStatic(const eq::BandParams& a, const eq::BandParams& b) noexcept
    {
        return a.used == b.used && a.on == b.on && a.type == b.type && a.slope == b.slope &&
               a.place == b.place && a.freq == b.freq && a.gain == b.gain && a.q == b.q;
    }

    bool changedSinceLastBuild(const eq::BandParams* bands, double scale, double fs, int n) const noexcept
    {
        if (scale != lastScale || fs != lastRate || n != lastLength)
            return true;
        for (int b = 0; b < ids::kNumBands; ++b)
            if (!sameStatic(bands[b], lastBands[b]))
                return true;
        return false;
    }

    juce::CriticalSection buildLock;
    eq::BandParams lastBands[ids::kNumBands];
    double lastScale = -1.0;
    double lastRate = -1.0;
    int lastLength = -1;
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
    scaleRaw = apvts.getRawParameterValue(ids::scale);
    characterRaw = apvts.getRawParameterValue(ids::character);
    mixRaw = apvts.getRawParameterValue(ids::mix);
    gainMatchRaw = apvts.getRawParameterValue(ids::gainMatch);
    compareRaw = apvts.getRawParameterValue(ids::compare);
    outputRaw = apvts.getRawParameterValue(ids::output);

    pendingLR.setSize(2, firLength.load());
    pendingMS.setSize(2, firLength.load());
    pendingLR.clear();
    pendingMS.clear();
    dryDelay.setSize(2, delayLength);
    dryDelay.clear();
    output.prepare(sampleRate.load(), outputSettings());

    // Last: the builder reads everything above from its own thread.
    builder = std::make_unique<FirBuilder>(*this);
    builder->startThread();
}

EqProcessor::~EqProcessor()
{
    builder.reset(); // stop the builder before anything it reads goes away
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
    engine.prepare(newSampleRate);

    const int n = juce::jmax(1, samplesPerBlock);
    firLength.store(linear_phase::firLength(newSampleRate));
    convBlockSize = n;
    const juce::dsp::ProcessSpec spec{newSampleRate, static_cast<juce::uint32>(n), 2};
    convLR.prepare(spec);
    convMS.prepare(spec);
    convLR.reset();
    convMS.reset();
    requestRebuild();

    dryBuf.setSize(2, n, false, true, false);
    wetBuf.setSize(2, n, false, true, false);
    delayLength = n + firLength.load() + 8;
    dryDelay.setSize(2, delayLength, false, true, false);
    dryDelay.clear();
    delayWrite = 0;

    linearActive = phaseRaw->load() > 0.5f;
    setLatencySamples(linearActive ? firLength.load() : 0);

    if (linearActive)
    {
        // Starting in linear phase: build the responses now and put them to use at once (a
        // convolution's prepare takes pending responses synchronously), so the very first block
        // is already right, which an offline render needs.
        builder->buildIfNeeded();
        loadPendingResponses();
        convLR.prepare(spec);
        convMS.prepare(spec);
        convLR.reset();
        convMS.reset();
    }

    output.prepare(newSampleRate, outputSettings());
}

void EqProcessor::releaseResources() {}

void EqProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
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

    if (linearActive)
        delayDry(n);
    loadPendingResponses();

    engine.scale = static_cast<double>(scaleRaw->load()) * 0.01;
    for (int b = 0; b < ids::kNumBands; ++b)
        readBandInto(b, engine.bands[b].target);

    // Whether wet still holds exactly the dry samples: then the stages after the bands can
    // share work between the two.
    bool wetIsDry = false;
    if (linearActive)
    {
        convolve(n);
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

    const int p = analyzerWrite.load(std::memory_order_relaxed);
    analyzerWrite.store(OutputStage::tapMono(analyzerPre.data(), analyzerPost.data(), kAnalyzerSize - 1, p,
                                             dry, wet, n, wetIsDry),
                        std::memory_order_release);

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

    writeHostOutput(buffer, n);

    const int numOut = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    float outPeak = numOut >= 2 ? OutputStage::fromBits(wetBits) : 0.0f;
    if (numOut == 1)
        outPeak = buffer.getMagnitude(0, 0, n);
    outLevelDb.store(toMeterDb(outPeak));
}

// A meter value that did not change is not stored again (a sequentially consistent store
// costs a full barrier); readers see the same value either way.
void EqProcessor::storeIfChanged(std::atomic<float>& meter, float value) noexcept
{
    const float old = meter.load(std::memory_order_relaxed);
    if (std::memcmp(&old, &value, sizeof value) != 0)
        meter.store(value);
}

float EqProcessor::toMeterDb(float peak) noexcept
{
    return peak > 0.0f ? juce::jmax(20.0f * std::log10(peak), -100.0f) : -100.0f;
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
    engine.prepare(sampleRate.load());
    convLR.reset();
    convMS.reset();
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
    const int needed = n + firLength.load() + 8;
    if (delayLength < needed)
    {
        delayLength = needed;
        dryDelay.setSize(2, delayLength, false, true, false);
        dryDelay.clear();
        delayWrite = 0;
    }
}

void EqProcessor::switchMode(bool linear)
{
    linearActive = linear;
    setLatencySamples(linear ? firLength.load() : 0);
    convLR.reset();
    convMS.reset();
    engine.prepare(sampleRate.load());
    requestRebuild();
}

void EqProcessor::delayDry(int n) noexcept
{
    const int d = firLength.load();
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = dryBuf.getWritePointer(ch);
        float* ring = dryDelay.getWritePointer(ch);
        int p = delayWrite;
        for (int i = 0; i < n; ++i)
        {
            ring[p] = x[i];
            int r = p - d;
            if (r < 0)
                r += delayLength;
            x[i] = ring[r];
            if (++p == delayLength)
                p = 0;
        }
    }
    delayWrite = (delayWrite + n) % delayLength;
}

void EqProcessor::loadPendingResponses() noexcept
{
    if (!irReady.load() || !irLock.tryEnter())
        return;
    if (irReady.load())
    {
        using C = juce::dsp::Convolution;
        convLR.loadImpulseResponse(std::move(pendingLR), pendingRate, C::Stereo::yes, C::Trim::no,
                                   C::Normalise::no);
        convMS.loadImpulseResponse(std::move(pendingMS), pendingRate, C::Stereo::yes, C::Trim::no,
                                   C::Normalise::no);
        irReady.store(false);
    }
    irLock.exit();
}

void EqProcessor::convolve(int n) noexcept
{
    float* l = wetBuf.getWritePointer(0);
    float* r = wetBuf.getWritePointer(1);
    // The convolutions were prepared for convBlockSize samples: a longer host block is fed in pieces.
    for (int start = 0; start < n; start += convBlockSize)
    {
        const int len = juce::jmin(convBlockSize, n - start);
        float* chans[2] = {l + start, r + start};
        juce::dsp::AudioBlock<float> block(chans, 2, static_cast<size_t>(len));

        convLR.process(juce::dsp::ProcessContextReplacing<float>(block));
        for (int i = 0; i < len; ++i)
        {
            const float a = chans[0][i], b = chans[1][i];
            chans[0][i] = (a + b) * 0.5f;
            chans[1][i] = (a - b) * 0.5f;
        }
        convMS.process(juce::dsp::ProcessContextReplacing<float>(block));
        for (int i = 0; i < len; ++i)
        {
            const float m = chans[0][i], s = chans[1][i];
            chans[0][i] = m + s;
            chans[1][i] = m - s;
        }
    }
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
    const int current = bank.current();
    return current >= 0 && current < bank.size() ? current : 0;
}

void EqProcessor::setCurrentProgram(int index)
{
    if (index < 0 || index >= bank.size())
        return;
    bank.load(index);
    // Hosts that keep their own copy of the parameter values re-read them all.
    updateHostDisplay(ChangeDetails{}.withProgramChanged(true));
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
    destData.reset();
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void EqProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool EqProcessor::restoreState(const void* data, int sizeInBytes)
{
    auto xml = parseStateBlock(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(kStateType.toString()))
        return false;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return false;
    dropNonFiniteValues(tree);
    appendMissingParameters(tree, apvts.copyState());
    apvts.replaceState(tree);
    return true;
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
