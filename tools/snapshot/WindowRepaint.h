#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Repaints a top-level component the way JUCE's Linux window does, without a window: every
// repaint() that reaches the component (its own, or a child's passed up through its parents)
// is collected as a dirty rectangle, and flush() paints the collected region at a pixel scale
// into an image the size of the region's bounds, clipped to the rectangles, through the
// component's paintEntireComponent: parents below non-opaque children paint as they would in
// the window. Like the window with shared-memory images, it paints into a cleared ARGB image. This is what a
// window pays per frame, less the copy to the screen.
//
// The component must outlive this object.
class WindowRepaint
{
public:
    explicit WindowRepaint(juce::Component& top)
        : component(top)
        , recorder(new Recorder(top))
    {
        component.setCachedComponentImage(recorder); // the component owns it
    }

    ~WindowRepaint() { component.setCachedComponentImage(nullptr); }

    // Paints and forgets the collected region; returns the number of device pixels painted.
    juce::int64 flush(float scale)
    {
        if (dirty.isEmpty())
            return 0;

        juce::RectangleList<int> region;
        for (const auto& r : dirty)
            region.add((r.toFloat() * scale).getSmallestIntegerContainer());
        dirty.clear();

        const auto total = region.getBounds();
        if (image.isNull() || image.getWidth() < total.getWidth() || image.getHeight() < total.getHeight())
            image = juce::Image(juce::Image::ARGB, juce::jmax(image.getWidth(), total.getWidth()),
                                juce::jmax(image.getHeight(), total.getHeight()), false);

        juce::RectangleList<int> local(region);
        local.offsetAll(-total.getX(), -total.getY());
        for (const auto& r : local)
            image.clear(r);

        juce::int64 pixels = 0;
        for (const auto& r : region)
            pixels += static_cast<juce::int64>(r.getWidth()) * r.getHeight();

        juce::LowLevelGraphicsSoftwareRenderer context(image, -total.getPosition(), local);
        context.addTransform(juce::AffineTransform::scale(scale));
        juce::Graphics g(context);
        component.paintEntireComponent(g, true);
        return pixels;
    }

    bool isDirty() const noexcept { return !dirty.isEmpty(); }
    const juce::Image& getImage() const noexcept { return image; }

private:
    // Told about every invalidation of the component; keeps it from going further.
    struct Recorder : juce::CachedComponentImage
    {
        Recorder(juce::Component& c)
            : component(c)
        {
        }
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate(component.getLocalBounds()); }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            dirty.add(area.getIntersection(component.getLocalBounds()));
            return false; // no window to pass it on to
        }
        void releaseResources() override {}

        juce::Component& component;
        juce::RectangleList<int> dirty;
    };

    juce::Component& component;
    Recorder* recorder;
    juce::RectangleList<int>& dirty = recorder->dirty;
    juce::Image image;
};
