#include "ParamText.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
juce::String number(double v)
{
    return juce::String(v);
}

// Lower case without spaces, '-' and '_', so that "Low Cut", "low-cut" and "LOWCUT" match.
juce::String squashed(const juce::String& s)
{
    return s.toLowerCase().removeCharacters(" -_\t");
}

// Splits text into a decimal number ([+-]digits[.digits][e[+-]digits]) and what follows it.
bool splitNumber(const juce::String& text, double& value, juce::String& rest)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t digitsStart = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    size_t digits = i - digitsStart;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        const size_t fracStart = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        digits += i - fracStart;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        const size_t expStart = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        if (j > expStart)
            i = j;
    }
    value = std::strtod(s.substr(0, i).c_str(), nullptr);
    rest = juce::String(s.substr(i)).trim();
    return std::isfinite(value);
}

juce::Result parseSwitch(const juce::String& text, float& plain)
{
    const auto t = text.toLowerCase();
    if (t == "on" || t == "true" || t == "yes" || t == "1")
        plain = 1.0f;
    else if (t == "off" || t == "false" || t == "no" || t == "0")
        plain = 0.0f;
    else
        return juce::Result::fail("'" + text + "' is not a switch value (on/off, true/false, yes/no, 1/0)");
    return juce::Result::ok();
}

juce::Result parseChoice(const juce::AudioParameterChoice& p, const juce::String& text, float& plain)
{
    const int n = p.choices.size();
    if (text.containsOnly("0123456789"))
    {
        const int index = text.length() <= 9 ? text.getIntValue() : n;
        if (index >= n)
            return juce::Result::fail("item " + text + " is outside 0 .. " + juce::String(n - 1));
        plain = static_cast<float>(index);
        return juce::Result::ok();
    }
    for (int i = 0; i < n; ++i)
    {
        if (squashed(p.choices[i]) == squashed(text))
        {
            plain = static_cast<float>(i);
            return juce::Result::ok();
        }
    }
    return juce::Result::fail("'" + text + "' is not an item index 0 .. " + juce::String(n - 1) +
                              " or one of: " + p.choices.joinIntoString(", "));
}

juce::Result parseNumber(const juce::RangedAudioParameter& p, const juce::String& text, float& plain)
{
    double value = 0.0;
    juce::String unit;
    if (!splitNumber(text, value, unit))
        return juce::Result::fail("'" + text + "' is not a number");

    const auto label = p.getLabel();
    const bool kilo = label == "Hz" && (unit.equalsIgnoreCase("kHz") || unit.equalsIgnoreCase("k"));
    if (kilo)
        value *= 1000.0;
    else if (unit.isNotEmpty() && !(label.isNotEmpty() && unit.equalsIgnoreCase(label)))
        return juce::Result::fail("'" + text + "': " +
                                  (label.isEmpty()
                                       ? juce::String("this parameter takes a number without a unit")
                                       : "the unit must be " + label + (label == "Hz" ? " or kHz" : "")));

    // Compared in float, the parameter's own precision, so that typed bounds such as
    // 0.025 are inside the range.
    const auto& range = p.getNormalisableRange();
    const float v = static_cast<float>(value);
    if (!(v >= range.start && v <= range.end))
    {
        const auto unitText = label.isEmpty() ? juce::String() : label == "%" ? label : " " + label;
        return juce::Result::fail(number(value) + unitText + " is outside " + rangeText(p) + unitText);
    }
    plain = v;
    return juce::Result::ok();
}
} // namespace

juce::Result parseValue(const juce::RangedAudioParameter& p, const juce::String& rawText, float& plain)
{
    const auto text = rawText.trim();
    juce::Result r = juce::Result::ok();
    if (text.isEmpty())
        r = juce::Result::fail("empty value");
    else if (dynamic_cast<const juce::AudioParameterBool*>(&p) != nullptr)
        r = parseSwitch(text, plain);
    else if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&p))
        r = parseChoice(*choice, text, plain);
    else
        r = parseNumber(p, text, plain);
    return r.wasOk() ? r : juce::Result::fail(p.getParameterID() + ": " + r.getErrorMessage());
}

float plainValue(const juce::RangedAudioParameter& p, float normalised)
{
    return p.convertFrom0to1(normalised);
}

juce::String rangeText(const juce::RangedAudioParameter& p)
{
    if (dynamic_cast<const juce::AudioParameterBool*>(&p) != nullptr)
        return "off/on";
    const auto& range = p.getNormalisableRange();
    return number(range.start) + " .. " + number(range.end);
}

juce::String defaultText(const juce::RangedAudioParameter& p)
{
    const float v = plainValue(p, p.getDefaultValue());
    if (dynamic_cast<const juce::AudioParameterBool*>(&p) != nullptr)
        return v > 0.5f ? "on" : "off";
    return number(v);
}

juce::String itemsText(const juce::RangedAudioParameter& p)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&p))
        return choice->choices.joinIntoString(", ");
    return {};
}
} // namespace render
