#include "BandStrip.h"

#include "EqDisplay.h"
#include "EqText.h"
#include "PluginProcessor.h"
#include "UiKit.h"

namespace
{
const char* const kHint =
    "Click a node in the display to edit it, or double-click the display to add a band.";
const char* const kFullHint =
    "All 16 bands are in use: to add another, delete one (right-click its node and choose "
    "\"Delete band\", or click it and press DELETE below).";
const char* const kLinearNote = "dynamic: zero latency mode only";
constexpr int kNoteRow = 16;

// Shapes that use the slope selector: Low Shelf, Low Cut, High Shelf, High Cut, Notch, Band Pass.
bool hasSlope(int type) noexcept
{
    return type >= 1 && type <= 6;
}

juce::Rectangle<int> unionOrEither(juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a.getUnion(b);
}
} // namespace

const juce::StringArray& BandStrip::shapeLabels()
{
    static const juce::StringArray labels{"BELL",   "LO SHELF", "LO CUT", "HI SHELF",
                                          "HI CUT", "NOTCH",    "BAND",   "TILT"};
    return labels;
}

const juce::StringArray& BandStrip::slopeLabels()
{
    static const juce::StringArray labels{"6", "12", "18", "24", "36", "48", "72", "96"};
    return labels;
}

const juce::StringArray& BandStrip::placeLabels()
{
    static const juce::StringArray labels{"L+R", "L", "R", "MID", "SIDE"};
    return labels;
}

BandStrip::BandStrip(EqProcessor& p, EqDisplay& d)
    : processor(p)
    , display(d)
    , phaseRaw(p.apvts.getRawParameterValue(ids::phase))
{
    for (auto* button : {&soloButton, &deleteButton})
    {
        button->setClickingTogglesState(false);
        addChildComponent(*button);
    }
    soloButton.setColour(juce::ToggleButton::tickColourId, ui::colours::compare);
    deleteButton.setColour(juce::ToggleButton::tickColourId, ui::colours::dim);
    soloButton.setTooltip("Listen to just the frequencies this band is working on");
    deleteButton.setTooltip("Remove this band");
    soloButton.onClick = [this] { soloClicked(); };
    deleteButton.onClick = [this] { deleteClicked(); };
}

BandStrip::~BandStrip()
{
    destroyWidgets();
}

float BandStrip::value(int param) const
{
    return processor.bandRaw[band][param]->load(std::memory_order_relaxed);
}

float BandStrip::phaseValue() const
{
    return phaseRaw != nullptr ? phaseRaw->load(std::memory_order_relaxed) : 0.0f;
}

void BandStrip::soloClicked()
{
    if (band >= 0)
        processor.listenBand.store(processor.listenBand.load() == band ? -1 : band);
    refresh();
}

void BandStrip::deleteClicked()
{
    // Clears the slot and the display's selection, whose callback empties this strip.
    if (band >= 0)
        display.deleteBand(band);
}

void BandStrip::destroyWidgets()
{
    typeSel.reset();
    slopeSel.reset();
    placeSel.reset();
    freqKnob.reset();
    gainKnob.reset();
    qKnob.reset();
    thrKnob.reset();
    rangeKnob.reset();
    dynAttachment.reset();
    onAttachment.reset();
    dynButton.reset();
    onButton.reset();
}

void BandStrip::setBand(int b)
{
    band = (b >= 0 && b < ids::kNumBands) ? b : -1;
    destroyWidgets();
    lastType = lastDyn = -1;

    soloButton.setVisible(band >= 0);
    deleteButton.setVisible(band >= 0);

    if (band < 0)
    {
        repaint();
        return;
    }

    const auto colour = equi::bandColour(band);
    auto& state = processor.apvts;
    auto parameter = [&](const char* suffix) -> juce::RangedAudioParameter&
    { return *state.getParameter(ids::band(band, suffix)); };

    typeSel = std::make_unique<ui::Segmented>(parameter("type"), shapeLabels(), colour);
    slopeSel = std::make_unique<ui::Segmented>(parameter("slope"), slopeLabels(), colour);
    placeSel = std::make_unique<ui::Segmented>(parameter("place"), placeLabels(), colour);

    freqKnob = std::make_unique<ui::Knob>(state, ids::band(band, "freq"), "Freq", colour, false);
    // One way of writing a frequency in the editor: the display's.
    freqKnob->slider.textFromValueFunction = [](double hz) { return equi::freqText(hz); };
    freqKnob->slider.updateText();
    gainKnob = std::make_unique<ui::Knob>(state, ids::band(band, "gain"), "Gain", colour, true);
    qKnob = std::make_unique<ui::Knob>(state, ids::band(band, "q"), "Q", colour, false);
    thrKnob = std::make_unique<ui::Knob>(state, ids::band(band, "thr"), "Threshold", colour, false);
    rangeKnob = std::make_unique<ui::Knob>(state, ids::band(band, "range"), "Range", colour, true);

    onButton = std::make_unique<juce::ToggleButton>("ON");
    dynButton = std::make_unique<juce::ToggleButton>("DYNAMIC");
    onButton->setColour(juce::ToggleButton::tickColourId, colour);
    dynButton->setColour(juce::ToggleButton::tickColourId, colour);
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        state, ids::band(band, "on"), *onButton);
    dynAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        state, ids::band(band, "dyn"), *dynButton);

    onButton->setTooltip("Switch this band on or off (bypass)");
    dynButton->setTooltip(
        "Dynamic EQ: the band only moves toward its Range when the level in its frequency area "
        "goes over the Threshold");
    thrKnob->slider.setTooltip("Level (in this band's frequency area) where the dynamic action starts");
    rangeKnob->slider.setTooltip(
        "How far the band moves when it's triggered: negative tames, positive lifts");
    qKnob->slider.setTooltip("Width of the band (higher = narrower). Tip: scroll on a node in the display");

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             typeSel.get(), slopeSel.get(), placeSel.get(), freqKnob.get(), gainKnob.get(), qKnob.get(),
             thrKnob.get(), rangeKnob.get(), onButton.get(), dynButton.get()})
        addAndMakeVisible(c);

    resized();
    refresh();
    repaint();
}

bool BandStrip::allBandsUsed() const
{
    for (int b = 0; b < ids::kNumBands; ++b)
        if (processor.bandRaw[b][ids::kUsed]->load(std::memory_order_relaxed) <= 0.5f)
            return false;
    return true;
}

juce::String BandStrip::hintText() const
{
    if (band >= 0)
        return {};
    return allBandsUsed() ? kFullHint : kHint;
}

void BandStrip::refresh()
{
    if (band < 0)
    {
        const bool full = allBandsUsed();
        if (full != shownFull)
        {
            shownFull = full;
            repaint();
        }
        return;
    }

    if (value(ids::kUsed) <= 0.5f)
    {
        setBand(-1);
        return;
    }

    const int type = static_cast<int>(value(ids::kType));
    const int dyn = value(ids::kDyn) > 0.5f ? 1 : 0;
    const bool linear = phaseValue() > 0.5f;

    if (type != lastType || dyn != lastDyn || linear != lastLinear)
    {
        lastType = type;
        lastDyn = dyn;
        lastLinear = linear;

        const bool gainShape = eq::isGainShape(type);
        const bool dynamicAllowed = gainShape && !linear;
        if (slopeSel != nullptr)
            slopeSel->setVisible(hasSlope(type));
        if (gainKnob != nullptr)
            gainKnob->setEnabled(gainShape);
        if (dynButton != nullptr)
            dynButton->setEnabled(dynamicAllowed);
        if (thrKnob != nullptr)
            thrKnob->setEnabled(dynamicAllowed && dyn == 1);
        if (rangeKnob != nullptr)
            rangeKnob->setEnabled(dynamicAllowed && dyn == 1);
        repaint();
    }

    const bool soloing = processor.listenBand.load() == band;
    soloButton.setToggleState(soloing, juce::dontSendNotification);
    const juce::String text = soloing ? "SOLOING" : "SOLO";
    if (soloButton.getButtonText() != text)
        soloButton.setButtonText(text);
}

void BandStrip::resized()
{
    if (band < 0 || typeSel == nullptr)
        return;

    auto area = getLocalBounds();
    typeSel->setBounds(area.removeFromTop(28));
    area.removeFromTop(6);

    auto row = area.removeFromTop(26);
    placeSel->setBounds(row.removeFromRight(row.getWidth() * 2 / 5));
    row.removeFromRight(8);
    slopeSel->setBounds(row);
    area.removeFromTop(8);

    const int h3 = area.getHeight();
    auto column = area.removeFromRight(juce::jmin(104, area.getWidth()));
    const int gap = (h3 - 104) / 3;
    for (auto* button : {onButton.get(), dynButton.get(), &soloButton, &deleteButton})
    {
        button->setBounds(column.removeFromTop(26));
        column.removeFromTop(gap);
    }

    area.removeFromRight(6);
    // A row of its own between the selectors and the knobs' captions, for the note that says
    // why the dynamic controls are off.
    area.removeFromTop(kNoteRow - 8);
    const int w = area.getWidth() / 5;
    int x = area.getX();
    for (auto* knob : {freqKnob.get(), gainKnob.get(), qKnob.get(), thrKnob.get(), rangeKnob.get()})
    {
        knob->setBounds(x + 1, area.getY(), juce::jmax(0, w - 2), area.getHeight());
        x += w;
    }
}

juce::String BandStrip::slopeNote() const
{
    if (band < 0 || slopeSel == nullptr)
        return {};
    const int type = static_cast<int>(value(ids::kType));
    if (hasSlope(type))
        return {};
    return type == 0 ? "bell: shape set by Q" : "tilt: gentle 6 dB/oct";
}

juce::Rectangle<int> BandStrip::linearNoteArea() const
{
    if (band < 0 || thrKnob == nullptr || phaseValue() <= 0.5f)
        return {};
    if (!eq::isGainShape(static_cast<int>(value(ids::kType))))
        return {};
    const auto knobs = unionOrEither(thrKnob->getBounds(), rangeKnob->getBounds());
    // In its own row, between the selector row and the THRESHOLD and RANGE captions.
    return {knobs.getX(), knobs.getY() - kNoteRow + 2, knobs.getWidth(), 12};
}

void BandStrip::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (band < 0)
    {
        // The full-house hint asks for something: in the plate's full ink, on two lines.
        const bool full = allBandsUsed();
        g.setColour(full ? ui::plateInk() : ui::plateInkDim());
        g.setFont(ui::uiFont(13.0f, full));
        g.drawFittedText(hintText(),
                         juce::Rectangle<int>(16, 0, juce::jmax(0, w - 32), juce::jmax(0, h - 30)),
                         juce::Justification::centred, 2, 1.0f);
        return;
    }

    const auto note = slopeNote();
    if (note.isNotEmpty())
    {
        g.setColour(ui::plateInkDim().withAlpha((juce::uint8)0xb2));
        g.setFont(ui::uiFont(11.0f, false));
        g.drawText(note, slopeSel->getBounds(), juce::Justification::centred, true);
    }

    const auto linearArea = linearNoteArea();
    if (!linearArea.isEmpty())
    {
        g.setColour(ui::plateInkDim().withAlpha((juce::uint8)0xcc));
        g.setFont(ui::uiFont(10.0f, false));
        g.drawText(kLinearNote, linearArea, juce::Justification::centred, true);
    }
}
