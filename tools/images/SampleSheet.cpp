// Paints the UI kit's widgets on a piece of faceplate into a PNG at double resolution, so
// the look can be checked without a host:
//
//     tiru2_ui_sheet <output.png> [scale [x y width height]]
//
// The optional scale (2 by default) and area (in sheet coordinates) zoom into a detail.

#include "PluginProcessor.h"
#include "UiKit.h"
#include "ui/SkinPainting.h"
#include "ui/Widgets.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Converts a plain value, such as 12 for a band gain, to the parameter's normalised 0..1 form
// through its own range, then sets it with host notification so that any attached control shows
// it.
void setPlain(EqProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A toggle button drawn as if the mouse were over it.
class HoveredButton : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    // Always passes true for the highlighted flag while keeping the real pressed state, so the
    // hover look is painted with no mouse present.
    void paintButton(juce::Graphics& g, bool, bool isDown) override
    {
        getLookAndFeel().drawToggleButton(g, *this, true, isDown);
    }
};

// A toggle button drawn held down.
class HeldButton : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    // Passes not-highlighted and pressed on every paint, so the button stays in its pressed look
    // whatever the mouse does.
    void paintButton(juce::Graphics& g, bool, bool) override
    {
        getLookAndFeel().drawToggleButton(g, *this, false, true);
    }
};

// Builds a synthetic event from the main mouse source at (x, y) in the target's own coordinates,
// with no modifier keys, default pen values, the target as both event and originating component, a
// single click, no drag, and the current time for both the event and the mouse-down.
juce::MouseEvent mouseAt(juce::Component& target, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            {x, y},
            {},
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            {x, y},
            now,
            1,
            false};
}

// One sheet showing every widget kind in several states, laid out on fixed coordinates for a 780
// by 470 plate.
class Sheet : public juce::Component
{
public:
    // Every knob and selector is bound to a parameter in the processor's state, so it shows
    // whatever main set before the sheet was built.
    explicit Sheet(EqProcessor& processor)
        : big(processor.apvts, "output", "Output", ui::colours::master, true)
        , gainPlus(processor.apvts, ids::band(0, "gain"), "Gain", ui::colours::eqAccent, true)
        , gainCentre(processor.apvts, ids::band(1, "gain"), "Gain", ui::colours::eqAccent, true)
        , gainMin(processor.apvts, ids::band(2, "gain"), "Gain", ui::colours::eqAccent, true)
        , freq(processor.apvts, ids::band(0, "freq"), "Freq", ui::colours::eqAccent, false)
        , mixMax(processor.apvts, "mix", "Mix", ui::colours::master, false)
        , qMin(processor.apvts, ids::band(0, "q"), "Q", ui::colours::eqAccent, false)
        , disabled(processor.apvts, ids::band(0, "thr"), "Thresh", ui::colours::creative, false)
        , unbound(processor.apvts, "nothing", "Spare", ui::colours::copper, false)
        , phase(*processor.apvts.getParameter("phase"), {"Zero Latency", "Linear Phase"},
                ui::colours::eqAccent)
        , analyzer(*processor.apvts.getParameter("analyzer"), {"Pre + Post", "Post", "Off"},
                   ui::colours::eqAccent)
        , character(*processor.apvts.getParameter("character"), {"Clean", "Subtle", "Warm"},
                    ui::colours::creative)
        , hovered("Gain Match")
        , held("Solo")
    {
        // Children pick up this look unless they set their own; the destructor clears it again
        // before the member is destroyed.
        setLookAndFeel(&look);

        for (auto* knob :
             {&big, &gainPlus, &gainCentre, &gainMin, &freq, &mixMax, &qMin, &disabled, &unbound})
            addAndMakeVisible(knob);
        // Shows the greyed-out knob state.
        disabled.setEnabled(false);
        // Sets a value of 7.5 straight on the slider, displayed with one decimal place.
        unbound.slider.setNumDecimalPlacesToDisplay(1);
        unbound.slider.setValue(7.5);

        for (auto* selector : {&phase, &analyzer, &character})
            addAndMakeVisible(selector);

        // Each entry sets text, lamp colour and initial state for one button; dontSendNotification
        // changes the state without calling any listener.
        const struct
        {
            juce::ToggleButton* button;
            const char* text;
            juce::Colour lamp;
            bool on;
        } buttons[] = {
            {&matchOff, "Gain Match", ui::colours::master, false},
            {&compareOn, "Compare", ui::colours::compare, true},
            {&matchOn, "Gain Match", ui::colours::master, true},
            {&hovered, "Gain Match", ui::colours::master, false},
            {&held, "Solo", ui::colours::compare, false},
            {&small, "On", ui::colours::eqAccent, true},
        };
        for (const auto& b : buttons)
        {
            b.button->setButtonText(b.text);
            b.button->setColour(juce::ToggleButton::tickColourId, b.lamp);
            b.button->setToggleState(b.on, juce::dontSendNotification);
            addAndMakeVisible(b.button);
        }

        // The levels and the captions are paired by index, so each meter is labelled with the
        // value it shows.
        const float levels[] = {-60.0f, -6.0f, 0.0f, 6.0f};
        const char* captions[] = {"-60", "-6", "0", "+6"};
        for (int i = 0; i < 4; ++i)
        {
            meters[i].setCaption(captions[i]);
            meters[i].setLevel(levels[i]);
            addAndMakeVisible(meters[i]);
        }
        narrow.setCaption("IN");
        narrow.setLevel(-12.0f);
        addAndMakeVisible(narrow);

        // Must come before the mouse move: setSize runs resized, which gives the analyzer its
        // 230-pixel width; before that its width is 0. The move then lands at x = 207, near its
        // right end, so the sheet shows its hover state.
        setSize(780, 470);
        analyzer.mouseMove(mouseAt(analyzer, (float)analyzer.getWidth() * 0.9f, 10.0f));
    }

    ~Sheet() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override
    {
        // Tiles the plate image over the whole sheet before anything else, so sections and text
        // are drawn on top of it.
        art::tile(g, art::image(art::Asset::rackPlate), getLocalBounds().toFloat(), {-37.0f, -11.0f});

        // Puts one rack slot near each corner, 18 pixels in from the left and right edges and 40
        // pixels in from the top and bottom.
        for (const auto p :
             {juce::Point<float>{18.0f, 40.0f}, {18.0f, 430.0f}, {762.0f, 40.0f}, {762.0f, 430.0f}})
            rackSlot(g, p);

        // The long title exercises how a section heading copes with text that may not fit its
        // width; the last two sections test an empty second label and an empty first label.
        ui::paintSection(g, {36, 14, 470, 196}, "Band Controls with a Very Long Section Title", "Dynamics",
                         ui::colours::eqAccent);
        ui::paintSection(g, {516, 14, 228, 196}, "Master", "Out", ui::colours::master);
        ui::paintSection(g, {36, 220, 330, 236}, "Switches", "Lamps", ui::colours::compare);
        ui::paintSection(g, {376, 220, 368, 140}, "Selectors", "", ui::colours::creative);
        ui::paintSection(g, {376, 368, 200, 88}, "", "Hidden", ui::colours::creative);

        // A recessed panel with a line of text inset 12 pixels from its left edge, drawn without
        // an ellipsis.
        art::nine(g, art::image(art::Asset::recess), {588.0f, 372.0f, 150.0f, 80.0f}, 28);
        g.setColour(ui::colours::text);
        g.setFont(ui::uiFont(12.5f, false));
        g.drawText("Vocals: Lead Clarity", juce::Rectangle<float>(600.0f, 372.0f, 130.0f, 80.0f),
                   juce::Justification::centredLeft, false);
        ui::plateText(g, "TIRU2 EQ", {40.0f, 440.0f, 200.0f, 20.0f}, juce::Justification::centredLeft,
                      ui::engraved(13.0f, true, 0.3f), ui::skinStore().accentInk);
    }

    void resized() override
    {
        // Seven knobs side by side, 64 pixels apart from x = 50, so the row ends at 498, inside
        // the section that spans 36 to 506.
        int x = 50;
        for (auto* knob : {&gainPlus, &gainCentre, &gainMin, &freq, &qMin, &disabled, &unbound})
        {
            knob->setBounds(x, 50, 64, 86);
            x += 64;
        }
        big.setBounds(530, 50, 96, 130);
        mixMax.setBounds(640, 50, 86, 110);

        matchOff.setBounds(50, 264, 140, 30);
        compareOn.setBounds(200, 264, 140, 30);
        matchOn.setBounds(50, 304, 140, 30);
        hovered.setBounds(200, 304, 140, 30);
        held.setBounds(50, 344, 140, 30);
        small.setBounds(200, 348, 60, 20);

        phase.setBounds(392, 262, 200, 34);
        analyzer.setBounds(392, 306, 230, 34);
        character.setBounds(600, 262, 130, 24);

        // A two-by-two grid: meters 0 and 1 on the row at y = 390 at x = 50 and 210, meters 2 and
        // 3 on the row at y = 408.
        for (int i = 0; i < 4; ++i)
            meters[i].setBounds(50 + (i % 2) * 160, 390 + (i / 2) * 18, 150, 14);
        narrow.setBounds(392, 420, 70, 14);
    }

private:
    // Declared first, so it is built before the widgets and destroyed after them.
    ui::VarloLook look;
    ui::Knob big, gainPlus, gainCentre, gainMin, freq, mixMax, qMin, disabled, unbound;
    ui::Segmented phase, analyzer, character;
    juce::ToggleButton matchOff, compareOn, matchOn, small;
    HoveredButton hovered;
    HeldButton held;
    ui::LevelMeter meters[4], narrow;
};
} // namespace

// Accepts just the output path, the path with a scale, or the path with a scale and an area; any
// other count prints the usage and exits with 2.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3 && argc != 7)
    {
        std::fprintf(stderr, "usage: tiru2_ui_sheet <output.png> [scale [x y width height]]\n");
        return 2;
    }

    // Needed for fonts, images and the desktop that mouseAt uses; declared before the processor
    // and the sheet, so it outlives both.
    juce::ScopedJuceInitialiser_GUI juce;
    // The values are set before the sheet exists, so each bound control reads them when it is
    // constructed.
    EqProcessor processor;
    setPlain(processor, "output", 0.0f);
    setPlain(processor, ids::band(0, "gain"), 12.0f);
    setPlain(processor, ids::band(1, "gain"), 0.0f);
    setPlain(processor, ids::band(2, "gain"), -30.0f);
    setPlain(processor, ids::band(0, "freq"), 1000.0f);
    setPlain(processor, ids::band(0, "q"), 0.025f);
    setPlain(processor, ids::band(0, "thr"), -18.0f);
    setPlain(processor, "mix", 100.0f);
    setPlain(processor, "phase", 1.0f);
    setPlain(processor, "character", 2.0f);

    Sheet sheet(processor);
    // The scale is clamped to 0.25..16, so text that is not a number, which atof reads as 0, gives
    // 0.25.
    const float scale = argc > 2 ? juce::jlimit(0.25f, 16.0f, (float)std::atof(argv[2])) : 2.0f;
    // A requested area is clipped to the sheet: 700 400 200 200 becomes 80 by 70 pixels from (700,
    // 400).
    auto area = sheet.getLocalBounds();
    if (argc == 7)
        area = area.getIntersection(
            {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])});
    // Renders the area with its children at the given pixel scale, so the full sheet at scale 2
    // gives a 1560 by 940 image.
    const auto image = sheet.createComponentSnapshot(area, true, scale);

    // A relative path is taken from the current directory; an absolute one is used as given.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // FileOutputStream writes from the end of an existing file, so the old file is removed first
    // to keep a rerun from appending to it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
    {
        std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    // The full path is printed only after the PNG was written; write failures exit with 1.
    std::printf("%s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
