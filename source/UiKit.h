#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The faceplate's shared visual vocabulary: palette, inks, fonts and the look that draws
// every knob and push button of the editor.
namespace ui
{
// Palette of the editor. Components use these directly or with an explicit alpha byte.
namespace colours
{
inline const juce::Colour text{0xffeee2c9};     // cream text: text boxes, menus, tooltips, lit captions
inline const juce::Colour dim{0xffa69a87};      // unlit captions, disabled pointer, secondary text
inline const juce::Colour well{0xff0a0a0a};     // text-editor background
inline const juce::Colour copper{0xffc8925e};   // combo-box arrow, highlight and selection tints
inline const juce::Colour lamp{0xffffb84d};     // amber of lit lamps, knob dots and selector segments
inline const juce::Colour panel{0xff1b1a19};    // range badge fill
inline const juce::Colour border{0xff38332d};   // range badge and read-out outlines
inline const juce::Colour eqAccent{0xffd8e26a}; // equaliser accent
inline const juce::Colour master{0xffd9b98c};   // master section accent
inline const juce::Colour creative{0xffc79bf2}; // character section accent
inline const juce::Colour compare{0xffff6b5b};  // compare and solo lamps
} // namespace colours

// The inks of the faceplate. One instance per process (skinStore); the editor installs the
// plate's values before anything is painted.
struct RackSkin
{
    juce::Colour ink{0xff2a2116};        // primary ink on the plate
    juce::Colour inkDim{0xff5c4a2e};     // secondary ink
    juce::Colour accentInk{0xff8a2a18};  // product lettering
    juce::Colour screenTint{0xffffb446}; // response display screen
    juce::Colour pointer{0xfff2ebdc};    // knob pointer line
};

RackSkin& skinStore();

// Editor text: the platform's default sans-serif face at the given height.
juce::Font uiFont(float size, bool bold);
// Caps lettering on the plate: uiFont with extra letter spacing (a proportion of the height).
juce::Font engraved(float size, bool bold, float extraKerning);
// Width of a text in a font, as laid out on one line.
float textWidth(const juce::Font& font, const juce::String& text);

// Text in capitals as the faceplate letters its captions, with the units kept as engineers
// write them: "match +0.0 dB" becomes "MATCH +0.0 dB", "2.5 kHz" stays "2.5 kHz".
juce::String caps(const juce::String& text);

juce::Colour plateInk();
juce::Colour plateInkDim();

// Text engraved into the light plate: a white highlight one pixel below, then the ink.
void plateText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification just, const juce::Font& font, juce::Colour colour);

// Draws knobs as a black rack knob in a ring of dot markers and toggle buttons as dark
// push buttons with an indicator lamp and an engraved caption. Knobs read the slider
// property "bipolar" to light their dots from the centre.
class VarloLook : public juce::LookAndFeel_V4
{
public:
    VarloLook();

    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
};
} // namespace ui
