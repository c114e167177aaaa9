#include "SkinPainting.h"

#include "../UiKit.h"
#include "TiruArt.h"

namespace art
{
namespace
{
struct Source
{
    const char* data;
    int size;
};

Source sourceOf(Asset asset)
{
    switch (asset)
    {
        case Asset::rackPlate:
            return {TiruArt::rack_plate_png, TiruArt::rack_plate_pngSize};
        case Asset::rackKnob:
            return {TiruArt::rack_knob_png, TiruArt::rack_knob_pngSize};
        case Asset::buttonUp:
            return {TiruArt::button_up_png, TiruArt::button_up_pngSize};
        case Asset::buttonDown:
            return {TiruArt::button_down_png, TiruArt::button_down_pngSize};
        case Asset::lampOff:
            return {TiruArt::lamp_off_png, TiruArt::lamp_off_pngSize};
        case Asset::lampGlow:
            return {TiruArt::lamp_glow_png, TiruArt::lamp_glow_pngSize};
        case Asset::recess:
            return {TiruArt::recess2_png, TiruArt::recess2_pngSize};
        case Asset::screw:
            return {TiruArt::screw_png, TiruArt::screw_pngSize};
    }
    return {nullptr, 0};
}

// 2 x 2 box filter on premultiplied pixels; an odd trailing row or column is dropped.
juce::Image halve(const juce::Image& original)
{
    const auto source = original.convertedToFormat(juce::Image::ARGB);
    const int w = juce::jmax(1, source.getWidth() / 2);
    const int h = juce::jmax(1, source.getHeight() / 2);
    juce::Image out(juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            int sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k)
            {
                const int sx = juce::jmin(2 * x + (k & 1), source.getWidth() - 1);
                const int sy = juce::jmin(2 * y + (k >> 1), source.getHeight() - 1);
                const auto* p = reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(sx, sy));
                sum[0] += p->getAlpha();
                sum[1] += p->getRed();
                sum[2] += p->getGreen();
                sum[3] += p->getBlue();
            }
            auto* q = reinterpret_cast<juce::PixelARGB*>(dst.getPixelPointer(x, y));
            q->setARGB((juce::uint8)((sum[0] + 2) / 4), (juce::uint8)((sum[1] + 2) / 4),
                       (juce::uint8)((sum[2] + 2) / 4), (juce::uint8)((sum[3] + 2) / 4));
        }
    }
    return out;
}

// Cache keys of the reduced copies; the high bits keep them apart from the data addresses
// that ImageCache::getFromMemory uses as keys.
juce::int64 reducedKey(Asset asset, int level)
{
    return (juce::int64)0x5452554100000000LL + (juce::int64)asset * 16 + level;
}

juce::Image reduced(Asset asset, int level)
{
    if (level <= 0)
        return image(asset);

    const auto key = reducedKey(asset, level);
    auto cached = juce::ImageCache::getFromHashCode(key);
    if (cached.isValid())
        return cached;

    auto made = halve(reduced(asset, level - 1));
    juce::ImageCache::addImageToCache(made, key);
    return made;
}
} // namespace

juce::Image image(Asset asset)
{
    const auto source = sourceOf(asset);
    return juce::ImageCache::getFromMemory(source.data, source.size);
}

void drawScaled(juce::Graphics& g, Asset asset, juce::Rectangle<float> destination,
                bool fillAlphaChannelWithCurrentBrush)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float target = destination.getWidth() * scale;

    auto picture = image(asset);
    int level = 0;
    for (float width = (float)picture.getWidth(); level < 5 && width * 0.5f >= target; width *= 0.5f)
        ++level;

    if (level > 0)
        picture = reduced(asset, level);

    g.drawImage(picture, destination, juce::RectanglePlacement::stretchToFit,
                fillAlphaChannelWithCurrentBrush);
}

void nine(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> destination, int inset)
{
    g.setOpacity(1.0f);

    const int iw = image.getWidth();
    const int ih = image.getHeight();
    const float d = (float)inset * 0.5f;

    const float xs[4] = {destination.getX(), destination.getX() + d, destination.getRight() - d,
                         destination.getRight()};
    const float ys[4] = {destination.getY(), destination.getY() + d, destination.getBottom() - d,
                         destination.getBottom()};
    const int sx[4] = {0, inset, iw - inset, iw};
    const int sy[4] = {0, inset, ih - inset, ih};

    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            const float dw = xs[col + 1] - xs[col];
            const float dh = ys[row + 1] - ys[row];
            const int sw = sx[col + 1] - sx[col];
            const int sh = sy[row + 1] - sy[row];

            if (dw <= 0.0f || dh <= 0.0f || sw <= 0 || sh <= 0)
                continue;

            // Each piece is drawn 0.75 px larger than its place so neighbours overlap.
            const auto piece = image.getClippedImage({sx[col], sy[row], sw, sh});
            const auto transform =
                juce::AffineTransform::scale((dw + 0.75f) / (float)sw, (dh + 0.75f) / (float)sh)
                    .translated(xs[col], ys[row]);
            g.drawImageTransformed(piece, transform);
        }
    }
}

void tile(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, juce::Point<float> origin)
{
    g.setFillType(juce::FillType(image, juce::AffineTransform::scale(0.5f).translated(origin)));
    g.fillRect(area);
}
} // namespace art

void rackSlot(juce::Graphics& g, juce::Point<float> centre)
{
    const auto slot = juce::Rectangle<float>(centre.x - 7.5f, centre.y - 12.0f, 15.0f, 24.0f);

    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x59));
    g.fillRoundedRectangle(slot.translated(0.0f, -1.0f), 7.5f);
    g.setColour(juce::Colour(0xff060607));
    g.fillRoundedRectangle(slot, 7.5f);

    g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x8c));
    g.drawLine(slot.getX() + 3.0f, slot.getBottom() + 0.5f, slot.getRight() - 3.0f, slot.getBottom() + 0.5f,
               1.0f);

    // The screw head's radius is 0.33 of the image width: a 6 px head.
    const float side = 6.0f / 0.33f;
    g.setOpacity(1.0f);
    art::drawScaled(g, art::Asset::screw,
                    juce::Rectangle<float>(side, side).withCentre(centre.translated(0.0f, 2.0f)));
}

namespace ui
{
namespace
{
float usableWidth(float width)
{
    return juce::jmax(width - 36.0f, 0.0f);
}
} // namespace

juce::Font sectionTitleFont(const juce::String& title, float width)
{
    const auto normal = engraved(14.0f, true, 0.30f);
    const float tw = std::ceil(textWidth(normal, caps(title)));
    return tw > usableWidth(width) - 14.0f ? engraved(14.0f, true, 0.08f) : normal;
}

juce::Rectangle<int> sectionInterior(juce::Rectangle<int> area)
{
    // The title row ends 37 px down (its highlight included); the outline and its rounded
    // corners stay within 7 px of the edges.
    return area.withTrimmedTop(40).reduced(8);
}

void drawPiece(juce::Graphics& g, const juce::Image& picture, float scale, juce::Rectangle<int> area)
{
    const auto piece =
        (area.toFloat() * scale).getSmallestIntegerContainer().getIntersection(picture.getBounds());
    if (piece.isEmpty())
        return;
    g.drawImageTransformed(
        picture.getClippedImage(piece),
        juce::AffineTransform::translation(static_cast<float>(piece.getX()), static_cast<float>(piece.getY()))
            .scaled(1.0f / scale));
}

void paintSection(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                  const juce::String& subtitle, juce::Colour colour)
{
    const auto box = area.toFloat();
    const float x = box.getX();
    const float y = box.getY();
    const float w = box.getWidth();
    const float ow = juce::jmax(w - 1.0f, 0.0f);
    const float oh = juce::jmax(box.getHeight() - 1.0f, 0.0f);

    // Engraved outline: a highlight below, the groove above it.
    g.setColour(juce::Colours::white.withAlpha((juce::uint8)0x8c));
    g.drawRoundedRectangle(x + 0.5f, y + 1.5f, ow, oh, 6.0f, 1.0f);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x4c));
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, ow, oh, 6.0f, 1.0f);

    if (title.isEmpty())
        return;

    const auto text = caps(title);
    const auto font = sectionTitleFont(title, w);
    const float a = usableWidth(w);
    const float titleWidth = juce::jmax(a - 12.0f, 0.0f);

    g.setColour(colour.interpolatedWith(plateInk(), 0.35f));
    g.fillRoundedRectangle(x + 18.0f, y + 17.5f, 4.0f, 13.0f, 1.5f);

    plateText(g, text, {x + 30.0f, y + 12.0f, titleWidth, 24.0f}, juce::Justification::centredLeft, font,
              plateInk());

    if (subtitle.isEmpty())
        return;

    // The subtitle follows the title when it fits beside it in full; otherwise it is left out.
    const auto subFont = engraved(9.0f, true, 0.22f);
    const auto sub = caps(subtitle);
    const float sx = x + 30.0f + std::ceil(textWidth(font, text)) + 12.0f;
    const float right = x + 30.0f + titleWidth;

    if (right >= sx + std::ceil(textWidth(subFont, sub)))
        plateText(g, sub, {sx, y + 12.0f, juce::jmax(right - sx, 0.0f), 24.0f},
                  juce::Justification::centredLeft, subFont, plateInkDim());
}
} // namespace ui
