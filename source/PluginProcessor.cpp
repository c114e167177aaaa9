#include "PluginProcessor.h"

#include "presets/FactoryPresets.h"
#include "processing/LinearPhase.h"

#include <algorithm>
#include <thread>

namespace
{
// Blocks a fresh instance can take before any prepareToPlay (longer ones go in pieces).
constexpr int kBlockBeforePrepare = 512;

static_assert(Controls::kNumBands == ids::kNumBands);
static_assert(Controls::kNumBandControls == ids::kNumBandParams);
constexpr bool sameIndex(Controls::Band a, ids::BandParam b)
{
    return static_cast<int>(a) == static_cast<int>(b);
}
static_assert(sameIndex(Controls::used, ids::kUsed) && sameIndex(Controls::on, ids::kOn) &&
              sameIndex(Controls::type, ids::kType) && sameIndex(Controls::freq, ids::kFreq) &&
              sameIndex(Controls::gain, ids::kGain) && sameIndex(Controls::q, ids::kQ) &&
              sameIndex(Controls::slope, ids::kSlope) && sameIndex(Controls::place, ids::kPlace) &&
              sameIndex(Controls::dyn, ids::kDyn) && sameIndex(Controls::thr, ids::kThr) &&
              sameIndex(Controls::range, ids::kRange));
} // namespace

EqProcessor::EqProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, state::kStateType, createLayout())
    , bank(apvts, eqpresets::factoryTable(), {ids::analyzer, ids::phase}, &stateLock)
    , audio(controls,
            [this]
            {
                AudioPath::Published p;
                p.inLevelDb = &inLevelDb;
                p.outLevelDb = &outLevelDb;
                p.gainMatchDb = &gainMatchDb;
                p.dynGainDb = dynGainDb.data();
                p.analyzerPre = analyzerPre.data();
                p.analyzerPost = analyzerPost.data();
                p.analyzerMask = kAnalyzerSize - 1;
                p.analyzerWrite = &analyzerWrite;
                p.listenBand = &listenBand;
                return p;
            }())
    , engine(audio.engine)
    , programs(bank, wrapperType == wrapperType_VST3)
    , store(*this, apvts, bank, programs, stateLock)
{
    for (int b = 0; b < ids::kNumBands; ++b)
        for (int k = 0; k < ids::kNumBandParams; ++k)
            controls.band[b][k] = bandRaw[b][k] = apvts.getRawParameterValue(ids::band(b, ids::names[k]));
    controls.phase = apvts.getRawParameterValue(ids::phase);
    controls.analyzer = apvts.getRawParameterValue(ids::analyzer);
    controls.scale = apvts.getRawParameterValue(ids::scale);
    controls.character = apvts.getRawParameterValue(ids::character);
    controls.mix = apvts.getRawParameterValue(ids::mix);
    controls.gainMatch = apvts.getRawParameterValue(ids::gainMatch);
    controls.compare = apvts.getRawParameterValue(ids::compare);
    controls.output = apvts.getRawParameterValue(ids::output);

    apvts.addParameterListener(ids::phase, this);
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        bandWatches[(size_t)b].audio = &audio;
        bandWatches[(size_t)b].band = b;
        for (int k = 0; k < ids::kNumBandParams; ++k)
            apvts.addParameterListener(ids::band(b, ids::names[k]), &bandWatches[(size_t)b]);
    }
    store.afterRestore = [this] { afterRestore(); };

    // A host may process before it prepares: everything is ready for this rate already.
    audio.prepare(sampleRate.load(), kBlockBeforePrepare, firLength.load());

    // Last: the builder reads everything above from its own thread.
    builder = std::make_unique<FirBuilder>(controls, sampleRate, firLength, audio.linearPhase);
    // Latency left by a mode change on the audio thread is reported from the builder's round,
    // only while the host has the plug-in prepared (see releaseResources).
    builder->housekeeping = [this]
    {
        if (!latencyStale.load())
            return;
        builderReporting.store(true);
        if (prepared.load())
        {
            latencyStale.store(false);
            reportLatency();
        }
        builderReporting.store(false);
    };
    audio.setBuilder(builder.get());
    builder->start();
}

EqProcessor::~EqProcessor()
{
    builder.reset(); // stop the builder before anything it reads goes away
    apvts.removeParameterListener(ids::phase, this);
    for (int b = 0; b < ids::kNumBands; ++b)
        for (int k = 0; k < ids::kNumBandParams; ++k)
            apvts.removeParameterListener(ids::band(b, ids::names[k]), &bandWatches[(size_t)b]);
}

//==============================================================================
// The reported latency follows the phase mode as soon as it changes, on whatever thread changed
// it (a state restore, the editor), so a host that plans its latency compensation right after a
// restore gets it right. The audio path itself switches on the next block. The parameter tree
// calls this after it has updated the raw value the audio thread reads, so whoever reads the
// latency after the mode never sees a latency newer than the mode.
//
// A change on the audio thread (a host's automation, every LV2 port) is reported from the builder
// thread within its 40 ms round instead: calling into the host from there could wait for the
// host's own locks and its message thread.
void EqProcessor::parameterChanged(const juce::String&, float)
{
    if (onAudioThread())
    {
        latencyStale.store(true);
        return;
    }
    reportLatency();
}

bool EqProcessor::onAudioThread() const noexcept
{
    return audioThread.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId() &&
           !juce::MessageManager::existsAndIsCurrentThread();
}

void EqProcessor::reportLatency()
{
    latencyRequests.fetch_add(1);
    for (;;)
    {
        bool expected = false;
        if (!latencyReporting.compare_exchange_strong(expected, true))
            return; // the thread reporting now reads the mode again once its call returns
        unsigned handled = latencyRequestsHandled;
        for (unsigned seen = latencyRequests.load(); seen != handled; seen = latencyRequests.load())
        {
            handled = seen;
            setLatencySamples(controls.linearPhase() ? firLength.load() : 0);
        }
        latencyRequestsHandled = handled;
        latencyReporting.store(false);
        // A request that came in after the last look and before letting go has nobody to report
        // it: take it on.
        if (latencyRequests.load() == handled)
            return;
    }
}

int EqProcessor::getDisplayRange() const noexcept
{
    return store.getDisplayRange();
}

void EqProcessor::setDisplayRange(int rangeDb) noexcept
{
    store.setDisplayRange(rangeDb);
}

int EqProcessor::getLinearPhaseBuilds() const noexcept
{
    return builder->builds();
}

bool EqProcessor::isLinearPhaseBuilding() const noexcept
{
    return builder->isBuilding();
}

int EqProcessor::liveLinearPhaseBuilders() noexcept
{
    return FirBuilder::live();
}

const juce::String EqProcessor::getName() const
{
    return "TIRU2 EQ";
}

void EqProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    sampleRate.store(newSampleRate);
    firLength.store(linear_phase::firLength(newSampleRate));
    audio.prepare(newSampleRate, std::max(1, samplesPerBlock), firLength.load());
    latencyStale.store(false);
    reportLatency();

    // Starting in linear phase: the responses are built now and taken at once by the first
    // block, so the very first block is already right, which an offline render needs.
    if (controls.linearPhase())
        builder->buildIfNeeded(true, true);
    else
        builder->request();
    prepared.store(true);
}

// A host deactivates the plug-in before it takes its listeners away and destroys it: from here
// on the builder makes no report (one in progress is waited for; it never waits for anyone).
void EqProcessor::releaseResources()
{
    prepared.store(false);
    while (builderReporting.load())
        std::this_thread::yield();
}

// Forgets every sample heard so far: filter and envelope states, convolution history, the dry
// delay and the output stage's smoothing. Allocation-free, so a host may call it anywhere.
void EqProcessor::reset()
{
    audio.reset();
}

void EqProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void EqProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

void EqProcessor::process(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const auto self = juce::Thread::getCurrentThreadId();
    if (audioThread.load(std::memory_order_relaxed) != self)
        audioThread.store(self, std::memory_order_relaxed);

    const bool cleared = buffer.hasBeenCleared();
    audio.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), getTotalNumInputChannels(),
                  getTotalNumOutputChannels(), buffer.getNumSamples(), cleared, bypassed, isNonRealtime());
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
    return std::max(1, bank.size());
}

int EqProcessor::getCurrentProgram()
{
    return programs.current();
}

void EqProcessor::setCurrentProgram(int index)
{
    programs.select(index);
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
    store.save(destData);
}

void EqProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool EqProcessor::restoreState(const void* data, int sizeInBytes)
{
    return store.restore(data, sizeInBytes);
}

// Runs inside the store's lock once a restore has set the parameters.
void EqProcessor::afterRestore()
{
    // A restore into linear phase while the host is running: when the audio path is not in that
    // mode yet, the responses are built here and taken at once, so the first block in the mode
    // already convolves with them (an export right after opening a project). When it is playing
    // in that mode already (preset browsing, A/B, undo), new responses cross-fade in like any
    // other change, and the same responses are not built again: the audio goes on undisturbed.
    if (prepared.load() && controls.linearPhase())
    {
        if (audio.isLinearRunning())
            builder->buildIfNeeded(false);
        else
            builder->buildIfNeeded(true, true);
    }

    // Hosts that keep their own copy of every value (LV2 hosts among them) hear each one, also
    // those the restore left as they were.
    announceAllParameters();
}

void EqProcessor::announceAllParameters()
{
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners(p->getValue());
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
    controls.readBand(band, p);
    return p;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EqProcessor();
}
