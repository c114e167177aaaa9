#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace uitest
{
// Sum of the absolute RGB differences of two colours.
inline int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

// The smallest distance to a colour among the pixels around a point.
inline int nearest(const juce::Image& image, juce::Point<float> p, juce::Colour colour, int radius = 1)
{
    int best = 1 << 20;
    const int cx = (int)std::floor(p.x), cy = (int)std::floor(p.y);
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (juce::isPositiveAndBelow(x, image.getWidth()) &&
                juce::isPositiveAndBelow(y, image.getHeight()))
                best = juce::jmin(best, distance(image.getPixelAt(x, y), colour));
    return best;
}

inline juce::MouseEvent mouseAt(juce::Component& target, float x, float y)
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
} // namespace uitest
