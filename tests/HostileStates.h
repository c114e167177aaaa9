#pragma once

// The text of saved states shaped as no state of ours is: what a damaged or hostile project file
// may hand the plug-in. Shared by the state tests and the fuzzer's seed corpus.

#include <string>

namespace hostile_states
{
inline const std::string kParam = "<PARAM id=\"b1_gain\" value=\"5\"/>";

// The root with `depth` elements nested inside each other, then one parameter.
inline std::string nested(int depth)
{
    std::string s = "<TIRU2EQState>";
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s + kParam + "</TIRU2EQState>";
}

// One parameter carrying `count` more attributes.
inline std::string manyAttributes(int count)
{
    std::string s = "<TIRU2EQState><PARAM id=\"b1_gain\" value=\"5\"";
    for (int i = 0; i < count; ++i)
        s += " a" + std::to_string(i) + "=\"1\"";
    return s + "/></TIRU2EQState>";
}

// The same parameter `count` times.
inline std::string manyChildren(int count)
{
    std::string s = "<TIRU2EQState>";
    for (int i = 0; i < count; ++i)
        s += kParam;
    return s + "</TIRU2EQState>";
}

// One parameter with an attribute of `length` bytes.
inline std::string longValue(size_t length)
{
    return "<TIRU2EQState><PARAM id=\"b1_gain\" value=\"5\" note=\"" + std::string(length, 'x') +
           "\"/></TIRU2EQState>";
}
} // namespace hostile_states
