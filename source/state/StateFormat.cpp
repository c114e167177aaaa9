#include "StateFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace state
{
const juce::Identifier kStateType{"TIRU2EQState"};
const juce::Identifier kPresetProperty{"preset"};
const juce::Identifier kDisplayRangeProperty{"displayRange"};

namespace
{
const juce::Identifier kIdProperty{"id"};
const juce::Identifier kValueProperty{"value"};

constexpr std::uint32_t kMagic = 0x21324356;

bool startsWith(const char* p, const char* end, const char* literal) noexcept
{
    const auto n = std::strlen(literal);
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

// The position just past `terminator` from p on, or null when it never comes.
const char* skipPast(const char* p, const char* end, const char* terminator) noexcept
{
    const auto n = std::strlen(terminator);
    for (; static_cast<std::size_t>(end - p) >= n; ++p)
        if (std::memcmp(p, terminator, n) == 0)
            return p + n;
    return nullptr;
}

bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

bool isWellFormedUtf8(const std::uint8_t* text, std::size_t size) noexcept
{
    std::size_t i = 0;
    while (i < size)
    {
        // Runs of plain ASCII, eight bytes at a time: a state is almost all ASCII.
        while (size - i >= 8)
        {
            std::uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const std::uint8_t c = text[i];
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0 && c >= 0xc2)
            extra = 1;
        else if ((c & 0xf0) == 0xe0)
            extra = 2;
        else if ((c & 0xf8) == 0xf0 && c <= 0xf4)
            extra = 3;
        else
            return false;
        if (extra > size - i - 1)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool hasPlausibleShape(const char* text, std::size_t size, const Limits& limits) noexcept
{
    if (size > limits.maxBytes)
        return false;
    const char* p = text;
    const char* const end = text + size;
    int depth = 0, elements = 0;
    while (p < end)
    {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            break;
        if (startsWith(p, end, "<!--"))
            p = skipPast(p + 4, end, "-->");
        else if (startsWith(p, end, "<![CDATA["))
            p = skipPast(p + 9, end, "]]>");
        else if (startsWith(p, end, "<!"))
            return false; // a document type declaration: never ours
        else if (startsWith(p, end, "<?"))
            p = skipPast(p + 2, end, "?>");
        else if (startsWith(p, end, "</"))
        {
            --depth;
            p = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
            if (p != nullptr)
                ++p;
        }
        else
        {
            if (++elements > limits.maxElements || ++depth > limits.maxDepth)
                return false;
            // The tag: name, attributes with quoted values, then > or />.
            int attributes = 0;
            ++p;
            while (p < end && *p != '>')
            {
                if (*p == '"' || *p == '\'')
                {
                    const char quote = *p++;
                    const char* close =
                        static_cast<const char*>(std::memchr(p, quote, static_cast<std::size_t>(end - p)));
                    if (close == nullptr)
                        return false;
                    if (static_cast<std::size_t>(close - p) > limits.maxAttributeBytes)
                        return false;
                    p = close + 1;
                }
                else if (*p == '=')
                {
                    if (++attributes > limits.maxAttributes)
                        return false;
                    ++p;
                }
                else if (*p == '/' && p + 1 < end && p[1] == '>')
                {
                    --depth;
                    ++p;
                }
                else
                {
                    ++p;
                }
            }
            if (p < end)
                ++p;
        }
        if (p == nullptr)
            return false; // an unterminated comment, section or tag
        while (p < end && isSpace(*p))
            ++p;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseBlock(const void* data, int sizeInBytes, const Limits& limits)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kMagic)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};
    auto textSize = static_cast<std::size_t>(juce::jmin(sizeInBytes - 8, length));
    const auto* text = bytes + 8;
    // The text ends at its first zero byte, as a C string would.
    if (const void* zero = std::memchr(text, 0, textSize))
        textSize = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - text);
    // The shape first: it gives up at the first sign of a shape no state of ours has.
    const auto* chars = reinterpret_cast<const char*>(text);
    if (textSize == 0 || !hasPlausibleShape(chars, textSize, limits) || !isWellFormedUtf8(text, textSize))
        return {};
    return juce::parseXML(juce::String::fromUTF8(chars, static_cast<int>(textSize)));
}

juce::ValueTree treeFromXml(const juce::XmlElement& xml)
{
    if (!xml.getTagName().equalsIgnoreCase(kStateType.toString()))
        return {};
    return juce::ValueTree::fromXml(xml);
}

void dropNonFiniteValues(juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        if (child.hasProperty(kValueProperty) &&
            !std::isfinite(static_cast<double>(child.getProperty(kValueProperty))))
            child.removeProperty(kValueProperty, nullptr);
    }
}

void appendMissingParameters(juce::ValueTree& restored, const juce::ValueTree& current,
                             const juce::AudioProcessorValueTreeState& parameters)
{
    for (const auto& child : current)
    {
        const auto id = child.getProperty(kIdProperty);
        if (parameters.getParameter(id.toString()) != nullptr &&
            !restored.getChildWithProperty(kIdProperty, id).isValid())
            restored.appendChild(child.createCopy(), nullptr);
    }
}

void settleSteppedParameters(juce::AudioProcessor& processor, const std::vector<float>& whenSaved)
{
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        if (ranged == nullptr || !(ranged->isDiscrete() || ranged->isBoolean()))
            continue;
        const float step = ranged->convertFrom0to1(ranged->getValue());
        float target = ranged->convertTo0to1(step);
        if (static_cast<std::size_t>(i) < whenSaved.size() &&
            ranged->convertFrom0to1(whenSaved[static_cast<std::size_t>(i)]) == step)
            target = whenSaved[static_cast<std::size_t>(i)];
        if (ranged->getValue() != target)
            ranged->setValueNotifyingHost(target);
    }
}

RootProperties takeRootProperties(juce::ValueTree& tree)
{
    RootProperties root;
    if (tree.hasProperty(kPresetProperty))
        root.preset = static_cast<int>(tree.getProperty(kPresetProperty));
    const bool hasRange = tree.hasProperty(kDisplayRangeProperty);
    if (hasRange)
        root.displayRange = static_cast<int>(tree.getProperty(kDisplayRangeProperty));
    root.displayRangeFirst = hasRange && tree.getPropertyName(0) == kDisplayRangeProperty;
    tree.removeProperty(kPresetProperty, nullptr);
    tree.removeProperty(kDisplayRangeProperty, nullptr);
    return root;
}

void writeBlock(juce::ValueTree tree, const RootProperties& root, juce::MemoryBlock& destData)
{
    const auto writePreset = [&]
    {
        if (root.preset != RootProperties::kNone)
            tree.setProperty(kPresetProperty, root.preset, nullptr);
    };
    const auto writeRange = [&]
    {
        if (root.displayRange != RootProperties::kNone)
            tree.setProperty(kDisplayRangeProperty, root.displayRange, nullptr);
    };
    if (root.displayRangeFirst)
    {
        writeRange();
        writePreset();
    }
    else
    {
        writePreset();
        writeRange();
    }

    destData.reset();
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}
} // namespace state
