#include "UiKit.h"

#include "ui/SkinPainting.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace ui
{
RackSkin& skinStore()
{
    static RackSkin skin;
    return skin;
}

juce::Font uiFont(float size, bool bold)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(size, style));
#else
    return juce::Font(size, style);
#endif
}

juce::Font engraved(float size, bool bold, float extraKerning)
{
    return uiFont(size, bold).withExtraKerningFactor(extraKerning);
}

float textWidth(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth(font, text);
#else
    return font.getStringWidthFloat(text);
#endif
}

// Upper case for every script, not only ASCII: the process's own locale (often "C" in a host) is
// left alone, and the UTF-8 one is asked directly. User preset names can be in any language.
static juce::String toUpperAnyScript(const juce::String& text)
{
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{})
        return text.toUpperCase();
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        result += static_cast<juce::juce_wchar>(::towupper_l(static_cast<wint_t>(*p), utf8));
    return result;
}

juce::String caps(const juce::String& text)
{
    static const std::pair<const char*, const char*> units[] = {{"DB", "dB"}, {"HZ", "Hz"}, {"KHZ", "kHz"}};
    const auto upper = toUpperAnyScript(text);
    juce::String result;
    int i = 0;
    while (i < upper.length())
    {
        if (!juce::CharacterFunctions::isLetter(upper[i]))
        {
            result << juce::String::charToString(upper[i++]);
            continue;
        }
        int end = i;
        while (end < upper.length() && juce::CharacterFunctions::isLetter(upper[end]))
            ++end;
        auto word = upper.substring(i, end);
        for (const auto& unit : units)
            if (word == unit.first)
                word = unit.second;
        // "dB/oct" keeps its per-octave in lower case too.
        if (word == "OCT" && result.endsWith("dB/"))
            word = "oct";
        result << word;
        i = end;
    }
    return result;
}

juce::Colour plateInk()
{
    return skinStore().ink;
}

juce::Colour plateInkDim()
{
    return skinStore().inkDim;
}

void plateText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification just, const juce::Font& font, juce::Colour colour)
{
    g.setFont(font);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x73));
    g.drawText(text, area.translated(0.0f, 1.0f), just, false);
    g.setColour(colour);
    g.drawText(text, area, just, false);
}

VarloLook::VarloLook()
{
    const auto clear = juce::Colours::transparentBlack;
    setColour(juce::Slider::textBoxTextColourId, colours::text);
    setColour(juce::Slider::textBoxOutlineColourId, clear);
    setColour(juce::Slider::textBoxBackgroundColourId, clear);
    setColour(juce::Slider::textBoxHighlightColourId, colours::copper.withAlpha((juce::uint8)0x4c));
    setColour(juce::Label::textColourId, colours::text);
    setColour(juce::TextEditor::textColourId, colours::text);
    setColour(juce::TextEditor::backgroundColourId, colours::well);
    setColour(juce::TextEditor::outlineColourId, clear);
    setColour(juce::TextEditor::focusedOutlineColourId, clear);
    setColour(juce::CaretComponent::caretColourId, colours::text);
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff111112));
    setColour(juce::ComboBox::outlineColourId, juce::Colours::black);
    setColour(juce::ComboBox::textColourId, colours::text);
    setColour(juce::ComboBox::arrowColourId, colours::copper);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff1a1a1b));
    setColour(juce::PopupMenu::textColourId, colours::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, colours::copper.withAlpha((juce::uint8)0x4c));
    setColour(juce::PopupMenu::highlightedTextColourId, colours::text);
    setColour(juce::PopupMenu::headerTextColourId, colours::copper);
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xff1a1a1b));
    setColour(juce::TooltipWindow::textColourId, colours::text);
    setColour(juce::TooltipWindow::outlineColourId, colours::copper.withAlpha((juce::uint8)0x80));
    // The preset dialogs open inside the editor: the menus' dark panel, cream text, copper edges.
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(0xff1a1a1b));
    setColour(juce::AlertWindow::textColourId, colours::text);
    setColour(juce::AlertWindow::outlineColourId, colours::copper.withAlpha((juce::uint8)0x80));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff2a2724));
    setColour(juce::TextButton::buttonOnColourId, colours::copper.withAlpha((juce::uint8)0x80));
    setColour(juce::TextButton::textColourOffId, colours::text);
    setColour(juce::TextButton::textColourOnId, colours::text);
}

void VarloLook::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto tick = button.findColour(juce::ToggleButton::tickColourId);
    // A disabled button shows its state faded and its lamp dark: it does nothing when pressed.
    const bool enabled = button.isEnabled();
    const bool on = button.getToggleState();
    const bool lit = on && enabled;

    const auto r = button.getLocalBounds().toFloat().reduced(1.0f);
    const float h = r.getHeight();

    art::nine(g,
              (on || shouldDrawButtonAsDown) ? art::image(art::Asset::buttonDown)
                                             : art::image(art::Asset::buttonUp),
              r.expanded(1.5f), 22);
    if (!enabled)
    {
        g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x59));
        g.fillRoundedRectangle(r.reduced(1.0f), 5.0f);
    }

    if (shouldDrawButtonAsHighlighted && !on && enabled)
    {
        g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x0a));
        g.fillRoundedRectangle(r.reduced(1.5f), 5.0f);
    }

    // Indicator lamp: the lens sits at 0.78 of a bezel that fills 0.3 of the image's width.
    const float lampSize = juce::jlimit(7.0f, 11.0f, 0.36f * h);
    const juce::Point<float> lampCentre{r.getX() + juce::jmax(0.55f * h, 12.0f), r.getCentreY()};
    const auto lampColour = tick.interpolatedWith(colours::lamp, 0.55f);
    const float side = (lampSize * 0.5f) / (0.3f * 0.78f);
    const auto square = juce::Rectangle<float>(side, side).withCentre(lampCentre);

    g.setOpacity(1.0f); // an image takes the opacity of the current colour
    art::drawScaled(g, art::Asset::lampOff, square);

    if (lit)
    {
        g.setColour(lampColour.withAlpha((juce::uint8)0x73));
        art::drawScaled(g, art::Asset::lampGlow, square.expanded(0.35f * side), true);
        g.setColour(lampColour);
        art::drawScaled(g, art::Asset::lampGlow, square, true);

        const float spot = 0.28f * lampSize;
        g.setColour(juce::Colours::white.withAlpha((juce::uint8)0xb2));
        g.fillEllipse(juce::Rectangle<float>(spot, spot)
                          .withCentre(lampCentre.translated(-0.08f * lampSize, -0.10f * lampSize)));
    }

    const float textLeft = lampCentre.x - 0.5f * lampSize + lampSize + 4.0f;
    const auto area =
        juce::Rectangle<float>(textLeft, r.getY(), juce::jmax(0.0f, r.getRight() - 6.0f - textLeft), h);
    const auto caption = caps(button.getButtonText());

    g.setFont(engraved(10.5f, true, 0.14f));
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
    g.drawText(caption, area.translated(0.0f, 1.0f), juce::Justification::centred, false);
    g.setColour(!enabled ? colours::dim.withAlpha((juce::uint8)0x66) : on ? colours::text : colours::dim);
    g.drawText(caption, area, juce::Justification::centred, false);
}

juce::Font VarloLook::getLabelFont(juce::Label&)
{
    return uiFont(12.5f, false);
}

void VarloLook::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);
    const bool bipolar = slider.getProperties().getWithDefault("bipolar", false);
    const bool enabled = slider.isEnabled();

    const auto w = (float)width;
    const auto h = (float)height;
    const juce::Point<float> centre{(float)x + w * 0.5f, (float)y + h * 0.5f};
    const float radius = juce::jmin(w, h) * 0.5f - 3.0f;
    const float span = rotaryEndAngle - rotaryStartAngle;

    const auto at = [centre](float angle, float distance) {
        return juce::Point<float>{centre.x + distance * std::sin(angle),
                                  centre.y - distance * std::cos(angle)};
    };

    // Dot ring: larger dots at both ends and at the centre of the travel.
    const int dots = radius > 34.0f ? 21 : 11;
    const float origin = bipolar ? 0.5f : 0.0f;
    const float lo = juce::jmin(sliderPos, origin) - 0.001f;
    const float hi = juce::jmax(sliderPos, origin) + 0.001f;
    const bool moved = std::abs(sliderPos - origin) > 0.004f;
    const auto lit = fill.interpolatedWith(colours::lamp, 0.55f);
    const auto unlit = plateInk().withAlpha((juce::uint8)0x73);

    for (int i = 0; i < dots; ++i)
    {
        const float t = (float)i / (float)(dots - 1);
        const auto p = at(rotaryStartAngle + t * span, radius - 1.5f);
        const float d = (i == 0 || i == dots - 1 || i == dots / 2) ? 2.8f : 2.0f;

        if (enabled && moved && t >= lo && t <= hi)
        {
            const float glow = 2.6f * d;
            g.setColour(lit.withAlpha((juce::uint8)0x59));
            g.fillEllipse(juce::Rectangle<float>(glow, glow).withCentre(p));
            g.setColour(lit);
        }
        else
        {
            g.setColour(unlit);
        }

        g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(p));
    }

    const float angle = rotaryStartAngle + sliderPos * span;

    // The knob image has its body radius at 100 of its 320 pixels.
    const float knob = 0.62f * radius;
    g.setOpacity(enabled ? 1.0f : 0.6f);
    art::drawScaled(g, art::Asset::rackKnob,
                    juce::Rectangle<float>(3.2f * knob, 3.2f * knob).withCentre(centre));
    g.setOpacity(1.0f);

    const float thickness = juce::jmax(0.07f * knob, 1.8f);
    g.setColour(enabled ? skinStore().pointer : colours::dim);
    g.drawLine(juce::Line<float>(at(angle, 0.14f * knob), at(angle, 0.9f * knob)), thickness);
    g.drawLine(juce::Line<float>(at(angle, 1.04f * knob), at(angle, 1.24f * knob)), 0.85f * thickness);
}

namespace
{
// A knob's value text. JUCE's label ends an edit the moment its text changes while it has no
// keyboard focus, taking the half-typed value. A host can keep the focus in its own window and
// pass the keys on (see EqEditor::keyPressed): then the first key typed would end the edit. Here
// only Return, Escape, a click elsewhere or a real loss of the focus end it.
class ValueBox : public juce::Label
{
public:
    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorFocusLost(juce::TextEditor& field) override { juce::Label::textEditorTextChanged(field); }

    // As JUCE's own slider text: the wheel turns the knob, and screen readers read the slider.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler(*this);
    }
};
} // namespace

juce::Label* VarloLook::createSliderTextBox(juce::Slider& slider)
{
    // JUCE's text box, its settings carried over to one that keeps an edit open.
    const std::unique_ptr<juce::Label> made(LookAndFeel_V4::createSliderTextBox(slider));
    auto* box = new ValueBox();
    for (const int id : std::initializer_list<int>{
             juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId,
             juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId,
             juce::TextEditor::outlineColourId, juce::TextEditor::highlightColourId})
        if (made->isColourSpecified(id))
            box->setColour(id, made->findColour(id));
    box->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    box->setFont(engraved(11.5f, false, 0.06f));
    box->setColour(juce::Label::textColourId, plateInk().withAlpha((juce::uint8)0xd9));
    box->setJustificationType(juce::Justification::centred);
    return box;
}
} // namespace ui
