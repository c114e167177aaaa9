#include "PluginEditor.h"

#include "editor/EqText.h"
#include "ui/SkinPainting.h"
#include "ui/WindowHints.h"

#include <algorithm>
#include <cmath>

#if JucePlugin_Build_Standalone
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
// clang-format off
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
// clang-format on
#endif

namespace
{
constexpr int kHeader = 68;
constexpr int kMargin = 56;

using Attachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
} // namespace

juce::AudioProcessorEditor* EqProcessor::createEditor()
{
    return new EqEditor(*this);
}

juce::StringArray EqEditor::phaseLabels()
{
    return {"ZERO LAT", "LINEAR"};
}

juce::StringArray EqEditor::analyzerLabels()
{
    return {"PRE+POST", "POST", "OFF"};
}

juce::StringArray EqEditor::characterLabels()
{
    return {"CLEAN", "SUBTLE", "WARM"};
}

juce::RangedAudioParameter& EqEditor::global(const char* id) const
{
    return *eqProcessor.apvts.getParameter(id);
}

float EqEditor::raw(const char* id) const
{
    const auto* value = eqProcessor.apvts.getRawParameterValue(id);
    return value != nullptr ? value->load(std::memory_order_relaxed) : 0.0f;
}

EqEditor::EqEditor(EqProcessor& p)
    : EqEditor(p, nullptr)
{
}

EqEditor::EqEditor(EqProcessor& p, std::unique_ptr<presets::PresetBar> bar)
    : juce::AudioProcessorEditor(p)
    , eqProcessor(p)
    , compareAttachment(p.apvts, ids::compare, compareButton)
    , gainMatchAttachment(p.apvts, ids::gainMatch, gainMatchButton)
    , display(p)
    , strip(p, display)
    , phaseSelector(global(ids::phase), phaseLabels(), ui::colours::eqAccent)
    , analyzerSelector(global(ids::analyzer), analyzerLabels(), ui::colours::eqAccent)
    , characterSelector(global(ids::character), characterLabels(), ui::colours::creative)
    , scaleKnob(p.apvts, ids::scale, "Scale", ui::colours::master, false)
    , mixKnob(p.apvts, ids::mix, "Mix", ui::colours::master, false)
    , outputKnob(p.apvts, ids::output, "Output", ui::colours::master, true)
    , editBar(p.session)
{
    inMeter.setCaption("IN");
    outMeter.setCaption("OUT");
    inMeter.setLevel(kMeterFloorDb);
    outMeter.setLevel(kMeterFloorDb);

    auto& skin = ui::skinStore();
    skin.ink = juce::Colour(0xff2a2116);
    skin.inkDim = juce::Colour(0xff5c4a2e);
    skin.accentInk = juce::Colour(0xff8a2a18);
    skin.screenTint = juce::Colour(0xffffb446);
    skin.pointer = juce::Colour(0xfff2ebdc);
    setLookAndFeel(&look);

    presetBar =
        bar != nullptr ? std::move(bar) : std::make_unique<presets::PresetBar>(p.bank, ui::colours::eqAccent);
    addAndMakeVisible(*presetBar);
    presetBar->stopTimer(); // the editor's frames run its checks
    shownPreset = p.bank.current();
    presetBar->onLoad = [this] { display.selectBand(-1); };
    presetBar->setUserPresets(&p.session, &library);
    display.setSession(&p.session);
    // An imported EQ text is one undo step, whatever it sets.
    eqText.applyEdit = [this](const std::vector<presets::Value>& values)
    {
        const EditSession::ScopedEdit edit(eqProcessor.session, "Import EQ text");
        presets::applyValues(eqProcessor.apvts, values);
        display.selectBand(-1);
    };
    presetBar->onImportText = [this] { eqText.chooseImport(); };
    presetBar->onExportText = [this] { eqText.chooseExport(); };
    addChildComponent(eqText);

    compareButton.setColour(juce::ToggleButton::tickColourId, ui::colours::compare);
    gainMatchButton.setColour(juce::ToggleButton::tickColourId, ui::colours::master);

    compareButton.setTooltip("Hear the unprocessed (dry) signal. Click again to return.");
    gainMatchButton.setTooltip("Automatically level-match the EQ'd signal to the dry signal for a fair A/B");
    scaleKnob.slider.setTooltip(
        "Scales every band's gain at once: 50% halves the whole curve, 0% flattens it");

    display.onSelect = [this](int band)
    {
        strip.setBand(band);
        repaintBandSection();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &compareButton, &gainMatchButton, &display, &strip, &phaseSelector, &analyzerSelector,
             &characterSelector, &inMeter, &outMeter, &scaleKnob, &mixKnob, &outputKnob, &editBar})
        addAndMakeVisible(c);

    // Clicks anywhere on the faceplate give the editor the keys (its children want none), so the
    // shortcuts work once the window has them.
    setWantsKeyboardFocus(true);

    // The display is opaque: it draws the plate around its rounded corners itself, so its
    // repaints never reach the plate beneath it.
    display.paintBackdrop = [this](juce::Graphics& g)
    {
        g.setOrigin(-display.getPosition());
        drawPlate(g);
    };

    setOpaque(true);
    // One size: a host or the Standalone's window that asks for another gets this one back
    // through the constrainer, and the layout below never sees another.
    setResizable(false, false);
    setResizeLimits(kWidth, kHeight, kWidth, kHeight);
    setSize(kWidth, kHeight);
    startTimer(kTimerMs);
    assumeRefreshRateWhereUnknown();
    refreshSync = juce::VBlankAttachment(this, [this] { refreshed(); });
}

void EqEditor::assumeRefreshRateWhereUnknown()
{
    // A display whose mode carries no clock (a virtual X server has none) reports its refresh
    // rate as not a number, and JUCE then wakes every window on it 100 times a second to send
    // its repaints. Such a display gets the rate of a common monitor: the editor's frames come
    // at 30 a second either way, and a drag's repaints still go out at twice that.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    for (auto& d : displays.displays)
        if (!d.verticalFrequencyHz.has_value() || !std::isfinite(*d.verticalFrequencyHz) ||
            *d.verticalFrequencyHz < 1.0)
            d.verticalFrequencyHz = kAssumedRefreshHz;
}

void EqEditor::refreshed()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (lastRefreshMs > 0.0)
        refreshIntervalMs = juce::jlimit(1.0, 100.0, now - lastRefreshMs);
    lastRefreshMs = now;
    if (isTimerRunning())
    {
        stopTimer();
        nextFrameMs = now;
    }
    // A frame every kTimerMs on average, at the refresh nearest to when it is due.
    if (now + 0.5 * refreshIntervalMs < nextFrameMs)
        return;
    nextFrameMs = now - nextFrameMs > kTimerMs ? now + kTimerMs : nextFrameMs + kTimerMs;
    timerCallback();
}

EqEditor::~EqEditor()
{
    // Band menus and the preset menu call back through safe pointers; closing them first
    // means none of them outlives the window it was opened from.
    juce::PopupMenu::dismissAllActiveMenus();
    refreshSync = {};
    stopTimer();
    display.onSelect = nullptr;
    display.paintBackdrop = nullptr;
    presetBar->onLoad = nullptr;
    presetBar->onImportText = nullptr;
    presetBar->onExportText = nullptr;
    setLookAndFeel(nullptr);
    presetBar.reset();
}

bool EqEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (presets::EqTextPanel::isEqTextFile(f))
            return true;
    return false;
}

void EqEditor::filesDropped(const juce::StringArray& files, int x, int y)
{
    if (!display.getBounds().contains(x, y))
        return;
    for (const auto& f : files)
        if (presets::EqTextPanel::isEqTextFile(f))
        {
            eqText.importFile(juce::File(f));
            return;
        }
}

void EqEditor::resized()
{
    // Laid out at its own size only, whatever bounds it was given.
    const int w = kWidth;
    const int h = kHeight;

    // Header: content from x = 66 to w - 66, filled from the right.
    int right = w - 66;
    auto centred = [](int height) { return 4 + (kHeader - height) / 2; };
    gainMatchButton.setBounds(right - 160, centred(30), 160, 30);
    right -= 160 + 8;
    compareButton.setBounds(right - 140, centred(30), 140, 30);
    right -= 140 + 16;
    presetBar->setBounds(right - 250, centred(38), 250, 38);
    right -= 250 + 16;
    editBar.setBounds(right - EditBar::kWidth, centred(EditBar::kHeight), EditBar::kWidth, EditBar::kHeight);

    displaySection = {kMargin, 76, w - 2 * kMargin, 384};
    display.setBounds(displaySection.reduced(10));
    eqText.setBounds(display.getBounds().withSizeKeepingCentre(620, 230));

    const int rowY = displaySection.getBottom() + 12;
    const int rowH = h - 20 - rowY;
    bandSection = {kMargin, rowY, 560, rowH};
    characterSection = {bandSection.getRight() + 12, rowY, 236, rowH};
    masterSection = {characterSection.getRight() + 12, rowY, w - kMargin - (characterSection.getRight() + 12),
                     rowH};

    strip.setBounds(bandSection.getX() + 16, bandSection.getY() + 46, bandSection.getWidth() - 32,
                    bandSection.getHeight() - 60);

    auto selectorArea = [this](int index)
    {
        return juce::Rectangle<int>(characterSection.getX() + 18, characterSection.getY() + 64 + 52 * index,
                                    characterSection.getWidth() - 36, 28);
    };
    phaseSelector.setBounds(selectorArea(0));
    analyzerSelector.setBounds(selectorArea(1));
    characterSelector.setBounds(selectorArea(2));

    const int mx = masterSection.getX() + 16;
    const int mw = masterSection.getWidth() - 32;
    inMeter.setBounds(mx, masterSection.getY() + 46, mw, 18);
    outMeter.setBounds(mx, inMeter.getBottom() + 4, mw, 18);

    const int knobY = outMeter.getBottom() + 8;
    const int knobH = masterSection.getBottom() - 14 - knobY;
    const int rowWidth = masterSection.getWidth() - 28;
    const int third = rowWidth / 3;
    const int kx = masterSection.getX() + 15;
    scaleKnob.setBounds(kx, knobY, third - 2, knobH);
    mixKnob.setBounds(kx + third, knobY, third - 2, knobH);
    outputKnob.setBounds(kx + 2 * third, knobY, rowWidth - 2 * third - 2, knobH);
}

juce::String EqEditor::bandSectionTitle() const
{
    const int b = strip.getBand();
    return b >= 0 ? "BAND " + juce::String(b + 1) : juce::String("BAND");
}

juce::String EqEditor::bandSectionSubtitle() const
{
    const int b = strip.getBand();
    if (b < 0)
        return "nothing selected";
    const int type = juce::jlimit(0, 7, static_cast<int>(eqProcessor.bandRaw[b][ids::kType]->load()));
    const int place = static_cast<int>(eqProcessor.bandRaw[b][ids::kPlace]->load());
    auto text = params::kTypeNames[type];
    if (place > 0 && place < params::kPlaceNames.size())
        text << "  -  " << params::kPlaceNames[place];
    return text;
}

juce::Colour EqEditor::bandSectionColour() const
{
    const int b = strip.getBand();
    return b >= 0 ? equi::bandColour(b) : ui::colours::eqAccent;
}

void EqEditor::paintPlate(juce::Graphics& g) const
{
    const int wi = getWidth();
    const int hi = getHeight();
    const float w = static_cast<float>(wi);
    const float h = static_cast<float>(hi);

    // Plate, sheen and edges.
    art::tile(g, art::image(art::Asset::rackPlate), {0.0f, 0.0f, w, h}, {-137.0f, -61.0f});
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha((juce::uint8)0x1a), 0.0f, 0.0f,
                                           juce::Colours::black.withAlpha((juce::uint8)0x29), 0.3f * w, h,
                                           false));
    g.fillRect(0.0f, 0.0f, w, h);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8)0xb2));
    g.fillRect(0.0f, 0.0f, w, 1.5f);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
    g.fillRect(0.0f, h - 2.0f, w, 2.0f);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x59));
    g.fillRect(0.0f, 0.0f, 1.0f, h);
    g.fillRect(w - 1.0f, 0.0f, 1.0f, h);

    // Rack ears.
    for (const float x : {18.0f, w - 18.0f})
    {
        rackSlot(g, {x, 30.0f});
        rackSlot(g, {x, h - 30.0f});
        if (hi >= 641)
            rackSlot(g, {x, h * 0.5f});
    }

    // Header lettering.
    const float contentWidth = w - 132.0f;
    const auto markFont = ui::engraved(28.0f, true, 0.14f);
    ui::plateText(g, "TIRU2", {66.0f, 10.0f, contentWidth, 32.0f}, juce::Justification::bottomLeft, markFont,
                  ui::plateInk());
    const float x2 = 66.0f + std::ceil(ui::textWidth(markFont, "TIRU2")) + 14.0f;
    ui::plateText(g, "EQ", {x2, 10.0f, juce::jmax(66.0f + contentWidth - x2, 0.0f), 30.0f},
                  juce::Justification::bottomLeft, ui::engraved(17.0f, true, 0.42f),
                  ui::skinStore().accentInk);
    ui::plateText(g, juce::String("Precision + dynamic equalizer").toUpperCase(),
                  {66.0f, 46.0f, contentWidth, 14.0f}, juce::Justification::centredLeft,
                  ui::engraved(9.5f, true, 0.30f), ui::plateInkDim());
}

void EqEditor::drawPlate(juce::Graphics& g)
{
    // The plate is the costly part of the faceplate and never changes at a given size and
    // pixel scale: it is painted once into an image of the window's pixels and copied.
    const float scale = juce::jmax(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = juce::jmax(1, juce::roundToInt(static_cast<float>(getWidth()) * scale));
    const int ph = juce::jmax(1, juce::roundToInt(static_cast<float>(getHeight()) * scale));
    if (!plate.isValid() || plateScale != scale || plate.getWidth() != pw || plate.getHeight() != ph)
    {
        plate = juce::Image(juce::Image::RGB, pw, ph, true);
        plateScale = scale;
        juce::Graphics pg(plate);
        pg.addTransform(juce::AffineTransform::scale(scale));
        paintPlate(pg);
    }
    ui::drawPiece(g, plate, scale, g.getClipBounds());
}

void EqEditor::paint(juce::Graphics& g)
{
    drawPlate(g);

    // Sections and captions, each only when it meets the region being painted: a meter's
    // repaint should not pay for lettering or outlines elsewhere on the plate.
    const auto clip = g.getClipBounds();
    auto meets = [&clip](juce::Rectangle<int> area) { return clip.intersects(area.expanded(2)); };
    auto drawsOn = [&](juce::Rectangle<int> section)
    { return meets(section) && !ui::sectionInterior(section).contains(clip); };
    if (drawsOn(displaySection))
        ui::paintSection(g, displaySection, {}, {}, ui::colours::eqAccent);
    if (drawsOn(bandSection))
        ui::paintSection(g, bandSection, bandSectionTitle(), bandSectionSubtitle(), bandSectionColour());
    if (drawsOn(characterSection))
        ui::paintSection(g, characterSection, "CHARACTER", "how it behaves", ui::colours::creative);
    if (drawsOn(masterSection))
        ui::paintSection(g, masterSection, "MASTER", {}, ui::colours::master);

    // Selector captions.
    g.setFont(ui::uiFont(10.5f, true));
    g.setColour(ui::plateInkDim());
    const std::pair<const juce::Component*, const char*> captions[] = {
        {&phaseSelector, "PHASE"}, {&analyzerSelector, "ANALYZER"}, {&characterSelector, "COLOUR"}};
    for (const auto& caption : captions)
    {
        const auto b = caption.first->getBounds();
        const juce::Rectangle<int> area(b.getX(), b.getY() - 16, b.getWidth(), 14);
        if (meets(area))
            g.drawText(caption.second, area, juce::Justification::centredLeft, true);
    }
}

void EqEditor::repaintBandSection()
{
    ++bandSectionRepaints;
    repaint(bandSection.getIntersection(getLocalBounds()));
}

void EqEditor::updateMeter(ui::LevelMeter& meter, float levelDb)
{
    const float target = juce::jlimit(kMeterFloorDb, kMeterCeilingDb, levelDb);
    const float level = meter.getLevel();
    const int lit = meter.litSegments();
    meter.setLevel(level < target ? target : level - kMeterFallDb);
    if (meter.litSegments() != lit)
        meter.repaint(meter.barArea());
}

void EqEditor::updateCaptions()
{
    // The texts are built only when what they say may have changed, not on every frame.
    const bool compare = compareButton.getToggleState(), match = gainMatchButton.getToggleState();
    const float matchDb = match ? eqProcessor.gainMatchDb.load(std::memory_order_relaxed) : 0.0f;
    if (captionsShown && compare == shownCompare && match == shownMatch && matchDb == shownMatchDb)
        return;
    captionsShown = true;
    shownCompare = compare;
    shownMatch = match;
    shownMatchDb = matchDb;

    const juce::String compareText = compare ? "HEARING DRY" : "COMPARE";
    if (compareButton.getButtonText() != compareText)
        compareButton.setButtonText(compareText);

    juce::String matchText = "GAIN MATCH";
    if (match)
    {
        matchText = "MATCH ";
        if (matchDb >= 0.0f)
            matchText << "+";
        matchText << juce::String(matchDb, 1) << " dB";
    }
    if (gainMatchButton.getButtonText() != matchText)
        gainMatchButton.setButtonText(matchText);
}

void EqEditor::keepWindowSizeFixed()
{
    // The window's size hints say it cannot be resized, for as long as it lives: whenever JUCE
    // (or anything else) rewrites them, they are set again on the next tick.
    fixedSize.keep(getTopLevelComponent()->getPeer());
}

juce::Rectangle<int> EqEditor::repaintUncovered()
{
    // The window system repaints what a closed menu uncovers when it gets round to it, which
    // was up to a second later (or, for the Standalone's options menu, not until the mouse
    // moved): the editor repaints it itself on the tick after.
    auto* top = getTopLevelComponent();
    auto& desktop = juce::Desktop::getInstance();
    std::vector<Covering> now;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c != top && c->isVisible())
            now.push_back({c, c->getScreenBounds()});

    juce::Rectangle<int> uncovered;
    const auto topArea = top->getScreenBounds();
    for (const auto& was : covering)
    {
        const bool stays = std::any_of(now.begin(), now.end(),
                                       [&was](const Covering& c)
                                       { return c.window == was.window && c.screenArea == was.screenArea; });
        const auto area = was.screenArea.getIntersection(topArea);
        if (!stays && !area.isEmpty())
            uncovered = uncovered.isEmpty() ? area : uncovered.getUnion(area);
    }
    covering = std::move(now);
    if (uncovered.isEmpty())
        return {};
    const auto local = top->getLocalArea(nullptr, uncovered);
    top->repaint(local);
    return local;
}

void EqEditor::rememberInputMute()
{
#if JucePlugin_Build_Standalone
    // The Standalone keeps its input muted against feedback until the user unmutes it, but
    // writes the choice to its settings only when it quits normally: the choice is written the
    // moment it is made, so it holds across any restart.
    if (muteMemory != nullptr)
        return;
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return;
    struct Memory : juce::Value::Listener
    {
        explicit Memory(juce::StandalonePluginHolder& h)
            : holder(h)
            , value(h.getMuteInputValue())
        {
            value.addListener(this);
        }
        ~Memory() override { value.removeListener(this); }
        void valueChanged(juce::Value&) override
        {
            holder.saveAudioDeviceState();
            if (auto* file = dynamic_cast<juce::PropertiesFile*>(holder.settings.get()))
                file->saveIfNeeded();
        }
        juce::StandalonePluginHolder& holder;
        juce::Value value;
    };
    muteMemory = std::make_unique<Memory>(*holder);
#endif
}

void EqEditor::keepTooltipsNearPointer()
{
    if (isMouseOver(true) || isMouseButtonDownAnywhere())
    {
        framesWithoutPointer = 0;
        if (tooltips == nullptr)
            tooltips = std::make_unique<juce::TooltipWindow>(this, kTooltipDelayMs);
    }
    else if (tooltips != nullptr && ++framesWithoutPointer > kTooltipLingerFrames)
        tooltips.reset();
}

void EqEditor::timerCallback()
{
    // Whatever this tick (or a tooltip's pointer query before it) left in Xlib's queue is handed
    // on at once rather than when the next event happens to arrive.
    if (ui::windowEventsWaiting())
        juce::MessageManager::callAsync([] { ui::dispatchWaitingWindowEvents(); });
    rememberInputMute();
    keepWindowSizeFixed();
    keepTooltipsNearPointer();
    // A host can hide the window and keep the editor (Ardour does so with the VST3's when its
    // window is closed): the analyzer and meters are then drawn for nobody, at the cost of the
    // open window. They pick up again on the first tick it is shown. Asking is a round trip to
    // the X server: while the window is seen, it is asked twice a second.
    if (auto* peer = getPeer(); peer != nullptr)
    {
        if (windowHidden || --framesToViewCheck <= 0)
        {
            windowHidden = !fixedSize.isViewable(*peer);
            framesToViewCheck = kFramesPerViewCheck;
        }
        if (windowHidden)
            return;
    }
    if (const auto uncovered = repaintUncovered(); !uncovered.isEmpty())
        lastUncovered = uncovered;

    // A preset load, from the bar or from the host, replaces every band: the selection ends.
    const int preset = eqProcessor.bank.current();
    if (preset != shownPreset)
    {
        shownPreset = preset;
        display.selectBand(-1);
    }

    // Only what changed is painted: with nothing moving the editor paints nothing at all.
    display.tick();

    strip.refresh();

    updateMeter(inMeter, eqProcessor.inLevelDb.load(std::memory_order_relaxed));
    updateMeter(outMeter, eqProcessor.outLevelDb.load(std::memory_order_relaxed));

    updateCaptions();
    editBar.refresh();
    if (--framesToPresetCheck <= 0)
    {
        presetBar->timerCallback();
        framesToPresetCheck = kFramesPerPresetCheck;
    }

    const int b = strip.getBand();
    int signature = -1;
    if (b >= 0)
        signature =
            8 * static_cast<int>(eqProcessor.bandRaw[b][ids::kType]->load(std::memory_order_relaxed)) +
            static_cast<int>(eqProcessor.bandRaw[b][ids::kPlace]->load(std::memory_order_relaxed));
    if (b != shownBand || signature != shownBandSignature)
    {
        shownBand = b;
        shownBandSignature = signature;
        repaintBandSection();
    }
}

namespace
{
// The value field a knob has open, if any.
juce::TextEditor* openTextField(juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (!child->isVisible())
            continue;
        if (auto* field = dynamic_cast<juce::TextEditor*>(child))
            return field;
        if (auto* inner = openTextField(*child))
            return inner;
    }
    return nullptr;
}
// The field that should have the keys: the text field of a dialog open over the editor, else
// a knob's open value field.
juce::TextEditor* fieldTakingKeys(juce::Component& editor)
{
    if (auto* modal = juce::Component::getCurrentlyModalComponent();
        modal != nullptr && modal->getTopLevelComponent() == editor.getTopLevelComponent())
        if (auto* field = openTextField(*modal))
            return field;
    return openTextField(editor);
}
} // namespace

void EqEditor::focusGained(FocusChangeType)
{
    // Under X11 a click can take the keys from the plug-in's window for a moment: the host's
    // window manager focuses the host's top-level window, and the editor takes them back. When
    // they return, JUCE gives them to the component that had them before the click, this
    // editor, even if the click opened a value field meanwhile; a field without the keys closes
    // at the first one typed (its label takes that for the end of the edit), and arrows turn the
    // knob behind it. So they go on to the open field.
    if (auto* field = fieldTakingKeys(*this); field != nullptr && !field->hasKeyboardFocus(false))
        field->grabKeyboardFocus();
}

bool EqEditor::keyPressed(const juce::KeyPress& key)
{
    // Keys reach the window while the field itself has no keyboard focus when the window system
    // refused it to the plug-in's window (a host that keeps the focus in its own and passes the
    // keys on): they go to the open field all the same, so typing a value and Return work there
    // too. The field is given the focus first where it can be had, or its label would end the
    // edit at the first key.
    if (auto* field = openTextField(*this); field != nullptr && !field->hasKeyboardFocus(false))
    {
        field->grabKeyboardFocus();
        return field->keyPressed(key);
    }

    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const int letter = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    if (mods.isCommandDown() || mods.isCtrlDown())
    {
        auto& session = eqProcessor.session;
        if (letter == 'Z' && !mods.isShiftDown())
            session.undo();
        else if (letter == 'Z' || letter == 'Y')
            session.redo();
        else
            return false;
        editBar.refresh();
        return true;
    }
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return display.deleteSelected();

    const bool fine = mods.isShiftDown();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return display.nudgeSelected(code == juce::KeyPress::leftKey ? -1 : 1, 0, fine);
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        return display.nudgeSelected(0, code == juce::KeyPress::downKey ? -1 : 1, fine);
    return false;
}
