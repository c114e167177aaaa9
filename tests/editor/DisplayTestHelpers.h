#pragma once

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "editor/EqDisplay.h"

#include <map>

namespace displaytest
{
// Counts, per parameter index, the change gestures and value changes the host sees.
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog(EqProcessor& p)
        : processor(p)
    {
        processor.addListener(this);
    }
    ~HostLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes[index];
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins[index];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }

    int indexOf(const juce::String& id) const
    {
        return processor.apvts.getParameter(id)->getParameterIndex();
    }
    int beginsOf(const juce::String& id) const { return countOf(begins, id); }
    int endsOf(const juce::String& id) const { return countOf(ends, id); }
    int changesOf(const juce::String& id) const { return countOf(changes, id); }
    int totalChanges() const
    {
        int total = 0;
        for (const auto& entry : changes)
            total += entry.second;
        return total;
    }

    EqProcessor& processor;
    std::map<int, int> begins, ends, changes;

private:
    int countOf(const std::map<int, int>& counts, const juce::String& id) const
    {
        const auto found = counts.find(indexOf(id));
        return found == counts.end() ? 0 : found->second;
    }
};

inline float plain(EqProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
}

inline void setPlain(EqProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float bandPlain(EqProcessor& p, int band, const char* suffix)
{
    return plain(p, ids::band(band, suffix));
}

inline void setBand(EqProcessor& p, int band, const char* suffix, float value)
{
    setPlain(p, ids::band(band, suffix), value);
}

// Puts a band in use with the given shape, frequency and gain.
inline void addBand(EqProcessor& p, int band, int type, float freq, float gain, float q = 1.0f)
{
    setBand(p, band, "type", static_cast<float>(type));
    setBand(p, band, "freq", freq);
    setBand(p, band, "gain", gain);
    setBand(p, band, "q", q);
    setBand(p, band, "used", 1.0f);
}

inline juce::MouseEvent
mouse(juce::Component& target, juce::Point<float> at,
      juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            mods,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            at,
            now,
            clicks,
            false};
}

inline juce::ModifierKeys shiftDrag()
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
}

inline juce::ModifierKeys rightButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
}

// Collects every repaint that reaches a component from itself or its children, as its window
// would receive them, and stops them there. Attach with component.setCachedComponentImage(new
// RepaintRecorder(component)): the component owns it. Repaints reach it only while the
// component is visible.
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder(juce::Component& c)
        : component(c)
    {
    }
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate(component.getLocalBounds()); }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        dirty.add(area.getIntersection(component.getLocalBounds()));
        return false;
    }
    void releaseResources() override {}

    juce::Component& component;
    juce::RectangleList<int> dirty;
};

// A display of 1000 x 400 px at 48 kHz: plot (10, 10, 950, 368), 0 dB at y = 194.
struct DisplayFixture : ::testing::Test
{
    DisplayFixture() { display.setSize(1000, 400); }

    juce::Image paint(int width = 1000, int height = 400)
    {
        display.setSize(width, height);
        display.update(); // the test changed the state without a tick: the display takes it
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        display.paint(g);
        return image;
    }

    EqProcessor processor;
    EqDisplay display{processor};
};
} // namespace displaytest
