#include "EditBar.h"

#include "UiKit.h"
#include "history/EditSession.h"
#include "ui/SkinPainting.h"

namespace
{
constexpr int kWell = 2; // the dark well around each group of buttons

void paintWell(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(juce::Colour(0xff0b0b0c));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x0d));
    g.drawLine(r.getX() + 4.0f, r.getBottom() - 0.5f, r.getRight() - 3.0f, r.getBottom() - 0.5f, 1.0f);
}

// A curved arrow: a half-turn arc ending in a head, pointing left (undo) or right (redo).
juce::Path turnArrow(juce::Rectangle<float> box, bool left)
{
    const float s = juce::jmin(box.getWidth(), box.getHeight());
    const auto c = box.getCentre();
    const float r = 0.30f * s;
    juce::Path arc;
    arc.addCentredArc(c.x, c.y + 0.08f * s, r, r, 0.0f, -juce::MathConstants<float>::halfPi * 1.6f,
                      juce::MathConstants<float>::halfPi * 1.0f, true);
    juce::Path stroke;
    juce::PathStrokeType(0.11f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroke, arc);
    const auto tip = arc.getPointAlongPath(0.0f);
    const float h = 0.19f * s;
    juce::Path head;
    head.addTriangle(tip.x - h, tip.y - 0.1f * h, tip.x + 0.9f * h, tip.y - 1.15f * h, tip.x + 0.9f * h,
                     tip.y + 0.95f * h);
    stroke.addPath(head);
    if (!left)
        stroke.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f, c.x, c.y));
    return stroke;
}
} // namespace

EditBar::PlateButton::PlateButton(const juce::String& caption, Glyph g)
    : juce::Button(caption)
    , glyph(g)
{
    setWantsKeyboardFocus(false);
}

void EditBar::PlateButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled();
    const bool on = getToggleState();
    const auto cell = getLocalBounds().toFloat().reduced(1.0f, 1.0f);
    art::nine(
        g, (on || (down && enabled)) ? art::image(art::Asset::buttonDown) : art::image(art::Asset::buttonUp),
        cell.expanded(1.5f), 22);

    const auto lit = ui::colours::eqAccent.interpolatedWith(ui::colours::lamp, 0.55f);
    if (highlighted && enabled && !on)
    {
        g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x0a));
        g.fillRoundedRectangle(cell, 3.5f);
    }
    if (on)
    {
        const float cw = cell.getWidth();
        g.setColour(lit.withAlpha((juce::uint8)0x14));
        g.fillRoundedRectangle(cell.reduced(1.5f), 3.5f);
        g.setColour(lit.withAlpha((juce::uint8)0x66));
        g.fillRoundedRectangle(cell.getX() + 0.25f * cw - 1.5f, cell.getY() + 1.5f, 0.5f * cw + 3.0f, 5.0f,
                               1.5f);
        g.setColour(lit);
        g.fillRoundedRectangle(cell.getX() + 0.25f * cw, cell.getY() + 3.0f, 0.5f * cw, 2.0f, 1.0f);
    }

    const auto ink = !enabled      ? ui::colours::dim.withAlpha((juce::uint8)0x55)
                     : on          ? lit
                     : highlighted ? ui::colours::text
                                   : ui::colours::dim;
    const auto area = on ? cell.translated(0.0f, 1.5f) : cell;
    if (glyph != Glyph::none)
    {
        const auto path = turnArrow(area.withSizeKeepingCentre(16.0f, 16.0f), glyph == Glyph::undo);
        g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
        g.fillPath(path, juce::AffineTransform::translation(0.0f, 1.0f));
        g.setColour(ink);
        g.fillPath(path);
        return;
    }
    g.setFont(ui::engraved(10.5f, true, 0.10f));
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
    g.drawText(getButtonText(), area.translated(0.0f, 1.0f), juce::Justification::centred, false);
    g.setColour(ink);
    g.drawText(getButtonText(), area, juce::Justification::centred, false);
}

EditBar::EditBar(EditSession& s)
    : session(s)
{
    setOpaque(false);
    undoButton.onClick = [this]
    {
        session.undo();
        refresh();
    };
    redoButton.onClick = [this]
    {
        session.redo();
        refresh();
    };
    aButton.onClick = [this]
    {
        session.switchSlot(0);
        refresh();
    };
    bButton.onClick = [this]
    {
        session.switchSlot(1);
        refresh();
    };
    copyButton.onClick = [this]
    {
        const int from = session.activeSlot();
        session.copySlot(from, 1 - from);
        refresh();
    };
    aButton.setTooltip("Setting A: play and edit it");
    bButton.setTooltip("Setting B: play and edit it");
    for (auto* b : {&undoButton, &redoButton, &aButton, &bButton, &copyButton})
        addAndMakeVisible(b);
    refresh();
}

EditBar::~EditBar() = default;

void EditBar::resized()
{
    // [undo redo]  [A B]  [copy]
    const int h = getHeight() - 2 * kWell;
    int x = kWell;
    undoButton.setBounds(x, kWell, 30, h);
    redoButton.setBounds(x + 30, kWell, 30, h);
    x += 60 + 2 * kWell + 12;
    aButton.setBounds(x, kWell, 30, h);
    bButton.setBounds(x + 30, kWell, 30, h);
    x += 60 + 2 * kWell + 8;
    copyButton.setBounds(x, kWell, getWidth() - kWell - x, h);
}

void EditBar::paint(juce::Graphics& g)
{
    for (const auto& group : {std::pair<juce::Component*, juce::Component*>{&undoButton, &redoButton},
                              {&aButton, &bButton},
                              {&copyButton, &copyButton}})
        paintWell(
            g, group.first->getBounds().getUnion(group.second->getBounds()).toFloat().expanded(1.5f, 1.5f));
}

void EditBar::refresh()
{
    const auto generation = session.getGeneration();
    if (shownOnce && generation == shownGeneration)
        return;
    shownOnce = true;
    shownGeneration = generation;

    const bool canUndo = session.canUndo();
    const bool canRedo = session.canRedo();
    undoButton.setEnabled(canUndo);
    redoButton.setEnabled(canRedo);
    undoButton.setTooltip(canUndo ? "Undo: " + session.undoName() : juce::String("Nothing to undo"));
    redoButton.setTooltip(canRedo ? "Redo: " + session.redoName() : juce::String("Nothing to redo"));

    const int slot = session.activeSlot();
    aButton.setToggleState(slot == 0, juce::dontSendNotification);
    bButton.setToggleState(slot == 1, juce::dontSendNotification);
    const auto from = EditSession::slotName(slot), to = EditSession::slotName(1 - slot);
    copyButton.setButtonText(from + ">" + to);
    copyButton.setTooltip("Copy " + from + " to " + to);
    repaint();
}
