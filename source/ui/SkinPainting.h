#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placement of the faceplate's double-resolution bitmaps.
namespace art
{
enum class Asset
{
    rackPlate,  // 512 x 256 brushed brass, tiles seamlessly
    rackKnob,   // 320 x 320 knob body, radius 100 px, centred
    buttonUp,   // 200 x 64 raised button face, 22 px frame
    buttonDown, // 200 x 64 pressed button face, 22 px frame
    lampOff,    // 48 x 48 unlit lamp lens
    lampGlow,   // 48 x 48 glow mask
    recess,     // 320 x 320 recessed window, 28 px frame
    screw       // 56 x 56 slotted screw head, radius 0.33 of the width
};

// The decoded image, shared through JUCE's image cache.
juce::Image image(Asset asset);

// Draws an asset stretched into the destination. Large reductions draw from a pre-filtered
// half-size copy (kept in the image cache), so fine detail does not alias.
void drawScaled(juce::Graphics& g, Asset asset, juce::Rectangle<float> destination,
                bool fillAlphaChannelWithCurrentBrush = false);

// Nine-patch: corners at half scale, edges and centre stretched. inset is the border width
// in image pixels.
void nine(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> destination, int inset);

// Fills the area with the image repeated at half scale, one cell corner at the origin.
void tile(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area,
          juce::Point<float> origin);
} // namespace art

// One rack-ear mounting slot with its screw, centred on the point.
void rackSlot(juce::Graphics& g, juce::Point<float> centre);

namespace ui
{
// A labelled outline grouping controls on the plate; the plate shows through inside.
void paintSection(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                  const juce::String& subtitle, juce::Colour colour);

// The part of a section's area that paintSection leaves as it was: below its title row and
// inside its outline. A repaint wholly within it need not draw the section.
juce::Rectangle<int> sectionInterior(juce::Rectangle<int> area);

// Copies the piece of `picture`, a picture of the whole component drawn at `scale`, that covers
// `area` (unscaled coordinates). Copying the whole picture through a small clip costs JUCE an
// edge table of the picture's full height; the piece costs only its own.
void drawPiece(juce::Graphics& g, const juce::Image& picture, float scale, juce::Rectangle<int> area);

// The title font paintSection uses for a section of the given width: tighter letter spacing
// when the title would not fit with the normal spacing.
juce::Font sectionTitleFont(const juce::String& title, float width);
} // namespace ui
