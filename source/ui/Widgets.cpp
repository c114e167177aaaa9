#include "Widgets.h"

#include "../UiKit.h"
#include "SkinPainting.h"

namespace ui
{
//==============================================================================
Knob::Knob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
           const juce::String& labelText, juce::Colour colour, bool bipolar)
    : label(labelText)
    , parameter(state.getParameter(parameterID))
{
    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            state, parameterID, slider);

    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                               true);
    slider.setColour(juce::Slider::rotarySliderFillColourId, colour);
    slider.setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    slider.setVelocityBasedMode(false);
    slider.setMouseDragSensitivity(220);
    slider.getProperties().set("bipolar", bipolar);

    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        slider.setDoubleClickReturnValue(true, (double)range.convertFrom0to1(parameter->getDefaultValue()),
                                         juce::ModifierKeys::altModifier);
    }

    // The attachment begins and ends the drag's gesture; these only track whether one is open.
    slider.onDragStart = [this] { dragging = true; };
    slider.onDragEnd = [this] { dragging = false; };

    addAndMakeVisible(slider);
}

Knob::~Knob()
{
    if (dragging && parameter != nullptr)
        parameter->endChangeGesture();
}

void Knob::paint(juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float strip = juce::jmin((float)getHeight(), 16.0f);
    const auto ink =
        isEnabled() ? plateInk().withAlpha((juce::uint8)0xe6) : plateInkDim().withAlpha((juce::uint8)0x80);
    plateText(g, caps(label), {0.0f, 0.0f, w, strip}, juce::Justification::centred,
              engraved(10.0f, true, 0.20f), ink);
}

void Knob::resized()
{
    const int strip = juce::jmin(getHeight(), 18);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, getWidth(), 18);
    slider.setBounds(0, strip, getWidth(), getHeight() - strip);
}

//==============================================================================
Segmented::Segmented(juce::RangedAudioParameter& parameter, const juce::StringArray& segmentLabels,
                     juce::Colour accent)
    : labels(segmentLabels)
    , colour(accent)
    , attachment(
          parameter, [this](float value) { parameterChanged(value); }, nullptr)
{
    attachment.sendInitialUpdate();
}

Segmented::~Segmented() = default;

void Segmented::parameterChanged(float value)
{
    selected = juce::roundToInt(value);
    repaint();
    if (onChange)
        onChange(selected);
}

int Segmented::segmentAt(int x) const noexcept
{
    const int n = labels.size();
    const int index = x * n / juce::jmax(getWidth(), 1);
    return juce::jlimit(0, juce::jmax(n - 1, 0), index);
}

void Segmented::mouseMove(const juce::MouseEvent& e)
{
    hover = labels.isEmpty() ? -1 : segmentAt(e.x);
    repaint();
}

void Segmented::mouseExit(const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void Segmented::mouseDown(const juce::MouseEvent& e)
{
    if (labels.isEmpty())
        return;

    const int index = segmentAt(e.x);
    if (index != selected)
        attachment.setValueAsCompleteGesture((float)index);
}

void Segmented::paint(juce::Graphics& g)
{
    const float w = (float)getWidth() - 1.0f;
    const float h = (float)getHeight() - 1.0f;

    g.setColour(juce::Colour(0xff0b0b0c));
    g.fillRoundedRectangle(0.5f, 0.5f, w, h, 5.0f);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x0d));
    g.drawLine(4.5f, h, w - 3.5f, h, 1.0f);

    const int n = labels.size();
    if (n == 0)
        return;

    const auto lit = colour.interpolatedWith(colours::lamp, 0.55f);
    const float sw = w / (float)n;
    const float cw = juce::jmax(sw - 4.0f, 0.0f);
    const float ch = juce::jmax(h - 5.0f, 0.0f);
    const auto font = engraved(ch < 22.0f ? 9.5f : 10.5f, true, 0.10f);
    const auto up = art::image(art::Asset::buttonUp);
    const auto down = art::image(art::Asset::buttonDown);

    for (int i = 0; i < n; ++i)
    {
        const auto cell = juce::Rectangle<float>((float)i * sw + 2.5f, 3.0f, cw, ch);
        const bool isSelected = i == selected;
        const bool isHovered = i == hover && !isSelected;

        art::nine(g, isSelected ? down : up, cell.expanded(1.5f), 22);

        if (isHovered)
        {
            g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x0a));
            g.fillRoundedRectangle(cell, 3.5f);
        }

        if (isSelected)
        {
            g.setColour(lit.withAlpha((juce::uint8)0x14));
            g.fillRoundedRectangle(cell.reduced(1.5f), 3.5f);
            g.setColour(lit.withAlpha((juce::uint8)0x66));
            g.fillRoundedRectangle(cell.getX() + 0.25f * cw - 1.5f, 4.5f, 0.5f * cw + 3.0f, 5.0f, 1.5f);
            g.setColour(lit);
            g.fillRoundedRectangle(cell.getX() + 0.25f * cw, 6.0f, 0.5f * cw, 2.0f, 1.0f);
        }

        // The selected segment's caption sits lower: the button is pressed in.
        const auto textArea = isSelected ? cell.translated(0.0f, 1.5f) : cell;
        g.setFont(font);
        g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
        g.drawText(labels[i], textArea.translated(0.0f, 1.0f), juce::Justification::centred, false);
        g.setColour(isSelected ? lit : (isHovered ? colours::text : colours::dim));
        g.drawText(labels[i], textArea, juce::Justification::centred, false);
    }
}

//==============================================================================
int LevelMeter::segmentCount(float barWidth) noexcept
{
    return juce::jmax((int)std::floor(barWidth / 6.0f), 8);
}

float LevelMeter::segmentLevel(int index, int count) noexcept
{
    return ((float)index + 0.5f) * 66.0f / (float)count - 60.0f;
}

int LevelMeter::litSegments() const noexcept
{
    const float bw = (float)getWidth() - juce::jmin((float)getWidth(), 28.0f);
    const int n = segmentCount(bw);
    int lit = 0;
    while (lit < n && levelDb >= segmentLevel(lit, n))
        ++lit;
    return lit;
}

juce::Colour LevelMeter::segmentColour(float level) noexcept
{
    if (level > -0.5f)
        return juce::Colour(0xffff4b3a);
    if (level > -6.0f)
        return juce::Colour(0xffffb84d);
    return juce::Colour(0xff9be06a);
}

juce::Rectangle<int> LevelMeter::barArea() const noexcept
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float lw = juce::jmin(w, 28.0f);
    const float bh = juce::jmin(9.0f, h);
    return juce::Rectangle<float>(lw - 1.0f, (h - bh) * 0.5f - 1.0f, w - lw + 2.0f, bh + 2.0f)
        .getSmallestIntegerContainer()
        .getIntersection(getLocalBounds());
}

void LevelMeter::paint(juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float lw = juce::jmin(w, 28.0f);
    const float bw = w - lw;
    const float bh = juce::jmin(9.0f, h);
    const juce::Point<float> bar{lw, (h - bh) * 0.5f};

    g.setColour(juce::Colour(0xff070707));
    g.fillRoundedRectangle(bar.x - 1.0f, bar.y - 1.0f, bw + 2.0f, bh + 2.0f, 2.0f);

    const int n = segmentCount(bw);
    const float s = bw / (float)n;

    for (int i = 0; i < n; ++i)
    {
        const float v = segmentLevel(i, n);
        const auto c = segmentColour(v);

        if (levelDb >= v)
            g.setColour(c);
        else
            g.setColour(juce::Colour((juce::uint8)(c.getRed() / 4), (juce::uint8)(c.getGreen() / 4),
                                     (juce::uint8)(c.getBlue() / 4), (juce::uint8)0x8c));

        g.fillRect(bar.x + (float)i * s + 0.8f, bar.y + 1.0f, s - 1.6f, bh - 2.0f);
    }

    // The caption's lettering (with a pixel to spare for its highlight) only when the repaint
    // reaches it: a change of level repaints the bar alone.
    const auto font = engraved(9.5f, true, 0.12f);
    const auto lettering = juce::Rectangle<float>(0.0f, 0.0f, std::ceil(textWidth(font, caption)) + 2.0f, h);
    if (g.clipRegionIntersects(lettering.getSmallestIntegerContainer()))
        plateText(g, caption, {0.0f, 0.0f, lw, h}, juce::Justification::centredLeft, font, plateInkDim());
}
} // namespace ui
