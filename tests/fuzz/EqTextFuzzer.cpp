// libFuzzer target: arbitrary bytes as a parametric-EQ text file. The reader must never crash,
// hang or read out of bounds; whatever it accepts must hold only values inside our parameter
// ranges, and writing it out and reading that back must give the same bands.

#include "interchange/ParametricText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "eqtext fuzzer: %s\n%s\n", what, text.c_str());
    std::abort();
}

bool inside(double v, double low, double high)
{
    return std::isfinite(v) && v >= low && v <= high;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto result = peq::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& p : result.problems)
        if (p.text().find('\n') != std::string::npos)
            fail("a problem of more than one line", p.text());

    const auto& s = result.setting;
    if (s.bands.size() > static_cast<std::size_t>(peq::kMaxBands))
        fail("more bands than we have", "");
    if (!inside(s.preamp, peq::kMinOutput, peq::kMaxOutput))
        fail("preamp outside the output range", std::to_string(s.preamp));
    int previousSlot = -1;
    for (const auto& b : s.bands)
    {
        if (b.slot <= previousSlot || b.slot >= peq::kMaxBands)
            fail("band slots out of order or range", std::to_string(b.slot));
        previousSlot = b.slot;
        if (!inside(b.freq, peq::kMinFreq, peq::kMaxFreq) || !inside(b.gain, peq::kMinGain, peq::kMaxGain) ||
            !inside(b.q, peq::kMinQ, peq::kMaxQ) || b.type < 0 || b.type > 6 || b.slope < 0 || b.slope > 1 ||
            b.place < 0 || b.place > 2)
            fail("a band value outside its parameter", std::to_string(b.freq) + " " + std::to_string(b.gain));
    }

    if (result.problems.empty())
    {
        const auto text = peq::write(s);
        const auto again = peq::parse(text);
        if (!again.problems.empty())
            fail("the written text does not read back", text + again.problems[0].text());
        if (!peq::sameBands(again.setting, s))
            fail("the written text reads back as other bands", text);
    }
    return 0;
}
