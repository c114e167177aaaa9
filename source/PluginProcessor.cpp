#include "PluginProcessor.h"

#include "presets/FactoryPresets.h"

#include <cmath>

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
}

EqProcessor::~EqProcessor() = default;

const juce::String EqProcessor::getName() const
{
    return "TIRU2 EQ";
}

void EqProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    sampleRate.store(newSampleRate);
    engine.prepare(newSampleRate);
    const int n = juce::jmax(1, samplesPerBlock);
    dryBuf.setSize(2, n, false, true, false);
    wetBuf.setSize(2, n, false, true, false);
    linearActive = phaseRaw->load() > 0.5f;
    setLatencySamples(0);
}

void EqProcessor::releaseResources() {}

void EqProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numIn = juce::jmin(getTotalNumInputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    if (numIn <= 0 || n <= 0)
        return;

    // A host may send more samples than it announced: grow (the only allocation on this path).
    if (dryBuf.getNumSamples() < n)
    {
        dryBuf.setSize(2, n, false, true, false);
        wetBuf.setSize(2, n, false, true, false);
    }

    const bool linear = phaseRaw->load() > 0.5f;
    if (linear != linearActive)
    {
        linearActive = linear;
        engine.prepare(sampleRate.load());
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const int src = juce::jmin(ch, numIn - 1);
        if (buffer.hasBeenCleared())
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

    engine.scale = static_cast<double>(scaleRaw->load()) * 0.01;
    for (int b = 0; b < ids::kNumBands; ++b)
        engine.bands[b].target = readBand(b);

    engine.process(wetBuf.getWritePointer(0), wetBuf.getWritePointer(1), n);
    for (int b = 0; b < ids::kNumBands; ++b)
        dynGainDb[(size_t)b].store(static_cast<float>(engine.bands[b].dynDb));

    writeHostOutput(buffer, n);
}

void EqProcessor::writeHostOutput(juce::AudioBuffer<float>& buffer, int numSamples)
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

juce::AudioProcessorEditor* EqProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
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
    bank.load(index);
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
    if (data == nullptr)
        return false;
    auto xml = getXmlFromBinary(data, sizeInBytes);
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
    const auto& raw = bandRaw[band];
    eq::BandParams p;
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
    return p;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EqProcessor();
}
