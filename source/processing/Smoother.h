#pragma once

#include <cmath>

// A value that ramps to its target over a fixed number of samples, linearly or by a constant
// factor per sample (for gains that must never pass through zero). The arithmetic is exactly that
// of JUCE's SmoothedValue, so output rendered before and after the switch to this one is the same
// to the bit; the audio path needs no framework for it.
enum class Ramp
{
    linear,
    multiplicative
};

template <Ramp kind>
class Smoother
{
public:
    Smoother() noexcept
    {
        if constexpr (kind == Ramp::multiplicative)
            current = target = 1.0f;
    }

    // Ramps take floor(seconds · rate) samples; the value jumps to its target and stays there.
    void reset(double sampleRate, double rampSeconds) noexcept
    {
        stepsToTarget = static_cast<int>(std::floor(rampSeconds * sampleRate));
        setCurrentAndTargetValue(target);
    }

    void setCurrentAndTargetValue(float v) noexcept
    {
        target = current = v;
        countdown = 0;
    }

    void setTargetValue(float v) noexcept
    {
        if (v == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue(v);
            return;
        }
        target = v;
        countdown = stepsToTarget;
        if constexpr (kind == Ramp::linear)
            step = (target - current) / static_cast<float>(countdown);
        else
            step = std::exp((std::log(std::abs(target)) - std::log(std::abs(current))) /
                            static_cast<float>(countdown));
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

    float getNextValue() noexcept
    {
        if (!isSmoothing())
            return target;
        --countdown;
        if (isSmoothing())
        {
            if constexpr (kind == Ramp::linear)
                current += step;
            else
                current *= step;
        }
        else
        {
            current = target;
        }
        return current;
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;
};
