#include <gtest/gtest.h>

#include "UiKit.h"
#include "UiTestHelpers.h"

#include <vector>

namespace
{
constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.75f;
const juce::Colour plate{0xffd2bd8c};
const juce::Colour accent{0xff00ff00};

struct KnobPicture
{
    juce::Image image;
    juce::Point<float> centre;
    float radius;
};

KnobPicture paintKnob(juce::Slider& slider, int size, float pos)
{
    ui::VarloLook look;
    slider.setColour(juce::Slider::rotarySliderFillColourId, accent);
    juce::Image image(juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g(image);
        g.fillAll(plate);
        look.drawRotarySlider(g, 0, 0, size, size, pos, startAngle, endAngle, slider);
    }
    return {image, {size * 0.5f, size * 0.5f}, size * 0.5f - 3.0f};
}

// Which of n evenly spaced dot positions show the lit colour.
std::vector<bool> litDots(const KnobPicture& k, int n)
{
    const auto lit = accent.interpolatedWith(ui::colours::lamp, 0.55f);
    std::vector<bool> result;
    for (int i = 0; i < n; ++i)
    {
        const float a = startAngle + (endAngle - startAngle) * (float)i / (float)(n - 1);
        const juce::Point<float> p{k.centre.x + (k.radius - 1.5f) * std::sin(a),
                                   k.centre.y - (k.radius - 1.5f) * std::cos(a)};
        result.push_back(uitest::nearest(k.image, p, lit) < 90);
    }
    return result;
}

int count(const std::vector<bool>& v)
{
    int n = 0;
    for (bool b : v)
        n += b ? 1 : 0;
    return n;
}
} // namespace

TEST(Look, SetsTheDarkPopupAndTextColours)
{
    ui::VarloLook look;
    EXPECT_EQ(look.findColour(juce::Slider::textBoxTextColourId), ui::colours::text);
    EXPECT_EQ(look.findColour(juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ(look.findColour(juce::Slider::textBoxHighlightColourId).getARGB(), 0x4cc8925eu);
    EXPECT_EQ(look.findColour(juce::TextEditor::backgroundColourId), ui::colours::well);
    EXPECT_EQ(look.findColour(juce::ComboBox::backgroundColourId).getARGB(), 0xff111112u);
    EXPECT_EQ(look.findColour(juce::ComboBox::arrowColourId), ui::colours::copper);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x4cc8925eu);
    EXPECT_EQ(look.findColour(juce::TooltipWindow::outlineColourId).getARGB(), 0x80c8925eu);
    // The preset dialogs: the menus' panel, not the framework's blue-grey.
    EXPECT_EQ(look.findColour(juce::AlertWindow::backgroundColourId).getARGB(), 0xff1a1a1bu);
    EXPECT_EQ(look.findColour(juce::AlertWindow::textColourId), ui::colours::text);
    EXPECT_EQ(look.findColour(juce::TextButton::textColourOffId), ui::colours::text);
}

TEST(Look, DefaultTypefaceIsAnInstalledFaceThatDrawsGlyphs)
{
    const auto font = ui::uiFont(12.5f, false);
    ASSERT_NE(font.getTypefacePtr(), nullptr);
    EXPECT_TRUE(font.getTypefacePtr()->getName().isNotEmpty());
    EXPECT_TRUE(juce::Font::findAllTypefaceNames().contains(font.getTypefacePtr()->getName()));
    EXPECT_NEAR(font.getHeight(), 12.5f, 1.0e-4f);
    EXPECT_TRUE(ui::uiFont(10.0f, true).isBold());

    juce::Image image(juce::Image::ARGB, 80, 20, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::black);
        g.setFont(font);
        g.drawText("TIRU2 EQ", image.getBounds(), juce::Justification::centred, false);
    }
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT(inked, 40);
}

TEST(Look, EngravedLetteringIsSpacedByItsKerning)
{
    const auto wide = ui::engraved(14.0f, true, 0.30f);
    const auto tight = ui::engraved(14.0f, true, 0.08f);
    EXPECT_FLOAT_EQ(wide.getExtraKerningFactor(), 0.30f);
    EXPECT_GT(ui::textWidth(wide, "MASTER"), ui::textWidth(tight, "MASTER") + 10.0f);
}

TEST(Look, LabelsAndSliderTextBoxesUseThePlateFonts)
{
    ui::VarloLook look;
    juce::Label label("l", "x");
    label.setFont(ui::uiFont(30.0f, false));
    EXPECT_NEAR(look.getLabelFont(label).getHeight(), 12.5f, 1.0e-4f);

    juce::Slider slider;
    std::unique_ptr<juce::Label> box(look.createSliderTextBox(slider));
    EXPECT_NEAR(box->getFont().getHeight(), 11.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ(box->getFont().getExtraKerningFactor(), 0.06f);
    EXPECT_EQ(box->findColour(juce::Label::textColourId), ui::plateInk().withAlpha((juce::uint8)0xd9));
    EXPECT_EQ(box->getJustificationType(), juce::Justification::centred);
}

TEST(Look, KnobRingHasElevenDotsUpToRadius34AndTwentyOneAbove)
{
    juce::Slider slider;

    // 74 px: R = 34, eleven dots; the odd positions of a 21-dot ring fall between them.
    const auto small = paintKnob(slider, 74, 1.0f);
    const auto onGrid21 = litDots(small, 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(onGrid21[(size_t)i], i % 2 == 0) << "position " << i;
    EXPECT_EQ(count(litDots(small, 11)), 11);

    // 75 px: R = 34.5, twenty-one dots.
    const auto large = paintKnob(slider, 75, 1.0f);
    EXPECT_EQ(count(litDots(large, 21)), 21);
}

TEST(Look, BipolarKnobLightsFromTheCentreTowardsTheValue)
{
    juce::Slider slider;
    slider.getProperties().set("bipolar", true);

    EXPECT_EQ(count(litDots(paintKnob(slider, 60, 0.5f), 11)), 0);

    const auto right = litDots(paintKnob(slider, 60, 0.75f), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(right[(size_t)i], i >= 5 && i <= 7) << "dot " << i;

    const auto left = litDots(paintKnob(slider, 60, 0.46f), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(left[(size_t)i], i == 5) << "dot " << i;
}

TEST(Look, UnipolarKnobLightsNothingAtMinimumAndEverythingAtMaximum)
{
    juce::Slider slider;
    EXPECT_EQ(count(litDots(paintKnob(slider, 60, 0.0f), 11)), 0);
    EXPECT_EQ(count(litDots(paintKnob(slider, 60, 1.0f), 11)), 11);

    const auto third = litDots(paintKnob(slider, 60, 0.3f), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(third[(size_t)i], i <= 3) << "dot " << i;
}

TEST(Look, DisabledKnobLightsNoDotFadesItsBodyAndDimsItsPointer)
{
    juce::Slider slider;
    const auto enabled = paintKnob(slider, 75, 0.5f);
    slider.setEnabled(false);
    const auto disabled = paintKnob(slider, 75, 1.0f);
    const auto disabledUp = paintKnob(slider, 75, 0.5f);

    EXPECT_EQ(count(litDots(disabled, 21)), 0);

    // Pointer straight up at half the knob radius.
    const float knob = 0.62f * enabled.radius;
    const juce::Point<float> onPointer{enabled.centre.x, enabled.centre.y - 0.5f * knob};
    EXPECT_LT(uitest::nearest(enabled.image, onPointer, ui::skinStore().pointer, 0), 24);
    EXPECT_LT(uitest::nearest(disabledUp.image, onPointer, ui::colours::dim, 0), 24);

    // The body beside the pointer lets the plate show through when disabled.
    const auto body = juce::Point<int>((int)(enabled.centre.x + 0.5f * knob), (int)enabled.centre.y);
    EXPECT_GT(disabledUp.image.getPixelAt(body.x, body.y).getBrightness(),
              enabled.image.getPixelAt(body.x, body.y).getBrightness() + 0.1f);
}

TEST(Look, ToggleButtonLightsItsLampAndCaptionWhenOn)
{
    ui::VarloLook look;
    juce::ToggleButton button("Compare");
    button.setColour(juce::ToggleButton::tickColourId, ui::colours::compare);
    button.setSize(120, 28);

    const auto paint = [&](bool on)
    {
        button.setToggleState(on, juce::dontSendNotification);
        juce::Image image(juce::Image::ARGB, 120, 28, true);
        juce::Graphics g(image);
        g.fillAll(plate);
        look.drawToggleButton(g, button, false, false);
        return image;
    };

    const auto off = paint(false);
    const auto on = paint(true);

    // Lamp centre: 1 px inset, then max(0.55 * H, 12) from the left.
    const juce::Point<float> lamp{1.0f + 14.3f, 14.0f};
    const auto lampColour = ui::colours::compare.interpolatedWith(ui::colours::lamp, 0.55f);
    EXPECT_LT(uitest::nearest(on, lamp.translated(1.5f, 1.5f), lampColour), 60);
    EXPECT_GT(uitest::nearest(off, lamp, lampColour), 200);

    // Caption pixels: cream when on, dim when off.
    int cream = 0, dim = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 40; x < 110; ++x)
        {
            cream += uitest::distance(on.getPixelAt(x, y), ui::colours::text) < 30 ? 1 : 0;
            dim += uitest::distance(off.getPixelAt(x, y), ui::colours::dim) < 30 ? 1 : 0;
        }
    EXPECT_GT(cream, 20);
    EXPECT_GT(dim, 20);
}

TEST(Look, DisabledToggleKeepsItsLampDarkAndItsCaptionFaded)
{
    ui::VarloLook look;
    juce::ToggleButton button("Dynamic");
    button.setColour(juce::ToggleButton::tickColourId, ui::colours::compare);
    button.setSize(120, 28);
    button.setToggleState(true, juce::dontSendNotification);

    const auto paint = [&](bool enabled)
    {
        button.setEnabled(enabled);
        juce::Image image(juce::Image::ARGB, 120, 28, true);
        juce::Graphics g(image);
        g.fillAll(plate);
        look.drawToggleButton(g, button, false, false);
        return image;
    };

    const auto enabled = paint(true);
    const auto disabled = paint(false);

    const juce::Point<float> lamp{1.0f + 14.3f, 14.0f};
    const auto lampColour = ui::colours::compare.interpolatedWith(ui::colours::lamp, 0.55f);
    EXPECT_LT(uitest::nearest(enabled, lamp.translated(1.5f, 1.5f), lampColour), 60);
    EXPECT_GT(uitest::nearest(disabled, lamp, lampColour), 200);

    // The caption: cream while it works, nothing as bright as cream or even the dim ink once
    // disabled.
    int cream = 0, bright = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 40; x < 110; ++x)
        {
            cream += uitest::distance(enabled.getPixelAt(x, y), ui::colours::text) < 30 ? 1 : 0;
            const auto p = disabled.getPixelAt(x, y);
            bright += (p.getRed() + p.getGreen() + p.getBlue() > 3 * 120) ? 1 : 0;
        }
    EXPECT_GT(cream, 20);
    EXPECT_EQ(bright, 0);
}

TEST(Look, CapitalsKeepTheUnitsAsEngineersWriteThem)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"match +0.0 dB", "MATCH +0.0 dB"},
        {"Match -12.5 dB", "MATCH -12.5 dB"},
        {"cut at 80 Hz", "CUT AT 80 Hz"},
        {"air at 12 kHz", "AIR AT 12 kHz"},
        {"slope 24 dB/oct", "SLOPE 24 dB/oct"},
        {"+3dB", "+3dB"},
        {"gain match", "GAIN MATCH"},
        {"Double bass", "DOUBLE BASS"}, // letters of a unit inside a word stay capitals
        {"hz. db, khz", "Hz. dB, kHz"},
        {"October", "OCTOBER"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::caps(c.text), c.expected) << c.text;
}
