#include "ParametricText.h"

#include "ShapeConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace peq
{

std::string Problem::text() const
{
    std::string s = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
    return s + "found " + found + ", expected " + expected;
}

namespace
{
// A file with more problems than this is rubbish; the rest are counted, not listed.
constexpr std::size_t kMaxListedProblems = 40;

//==============================================================================
// Text handling

std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string> tokens(std::string_view s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && isSpace(s[i]))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !isSpace(s[i]))
            ++i;
        if (i > start)
            out.push_back(lower(s.substr(start, i - start)));
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Quoted for a problem line, shortened and with anything unprintable replaced.
std::string quoted(std::string_view s)
{
    std::string out = "'";
    const std::size_t n = std::min<std::size_t>(s.size(), 40);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    return out + (s.size() > n ? "...'" : "'");
}

// Decodes the file into lines of ASCII-compatible text. UTF-16 (with its byte-order mark) is
// narrowed, characters outside ASCII becoming '?', which the format never needs.
struct Decoded
{
    std::string text;
    bool binary = false;
    std::size_t badOffset = 0;
};

Decoded decode(std::string_view bytes)
{
    Decoded d;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff)))
    {
        const bool little = byte(0) == 0xff;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        {
            const unsigned lo = little ? byte(i) : byte(i + 1);
            const unsigned hi = little ? byte(i + 1) : byte(i);
            const unsigned unit = lo | (hi << 8u);
            if (unit == 0)
            {
                d.binary = true;
                d.badOffset = i;
                return d;
            }
            d.text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return d;
    }
    if (bytes.size() >= 3 && byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf)
        bytes.remove_prefix(3);

    std::size_t controls = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
        if (c == 0 || (control && ++controls > 8))
        {
            d.binary = true;
            d.badOffset = i;
            return d;
        }
    }
    d.text.assign(bytes);
    return d;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r')
        {
            lines.push_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    return lines;
}

// A decimal number: an optional sign, digits, one decimal point (or a decimal comma, as some
// locales write it) and an optional exponent. Nothing else, not even "inf" or "nan".
std::optional<double> parseNumber(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || s.size() > 40)
        return std::nullopt;
    std::string t(s);
    if (t.find('.') == std::string::npos)
        std::replace(t.begin(), t.end(), ',', '.');
    if (t.find_first_not_of("0123456789.-e") != std::string::npos)
        return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A number glued to its unit ("105hz", "6db") or standing before it.
bool splitUnit(const std::string& token, std::string_view unit, std::string& value)
{
    if (token.size() > unit.size() && token.compare(token.size() - unit.size(), unit.size(), unit) == 0)
    {
        value = token.substr(0, token.size() - unit.size());
        return true;
    }
    return false;
}

std::string shortNumber(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

//==============================================================================
// Reading

enum class Kind
{
    none, // an empty filter slot
    bell,
    lowShelf,
    highShelf,
    lowPass,
    highPass,
    notch,
    bandPass,
    unsupported // a filter type we know but do not apply
};

struct TypeName
{
    const char* name;
    Kind kind;
    bool centre;             // shelves: the C forms give the centre frequency
    bool firstOrder = false; // LP1, HP1: 6 dB/oct
};

constexpr TypeName kTypes[] = {
    {"pk", Kind::bell, true},           {"peq", Kind::bell, true},        {"ls", Kind::lowShelf, false},
    {"lsc", Kind::lowShelf, true},      {"hs", Kind::highShelf, false},   {"hsc", Kind::highShelf, true},
    {"lp", Kind::lowPass, true},        {"lpq", Kind::lowPass, true},     {"hp", Kind::highPass, true},
    {"hpq", Kind::highPass, true},      {"no", Kind::notch, true},        {"bp", Kind::bandPass, true},
    {"none", Kind::none, true},         {"ap", Kind::unsupported, true},  {"apq", Kind::unsupported, true},
    {"modal", Kind::unsupported, true}, {"iir", Kind::unsupported, true}, {"lp1", Kind::lowPass, true, true},
    {"hp1", Kind::highPass, true, true}};

constexpr const char* kTypeList =
    "a filter type: PK, LS, LSC, HS, HSC, LP, LPQ, LP1, HP, HPQ, HP1, NO, BP or None";

// Commands of the system-wide equaliser's configuration that we do not carry out.
constexpr const char* kCommands[] = {
    "device", "include", "convolution", "graphiceq",          "delay",    "copy", "stage", "eval", "if",
    "elseif", "else",    "endif",       "loudnesscorrection", "benchmark"};

// Header lines REW writes above the filters.
bool isHeader(const std::string& head)
{
    return startsWith(head, "filter settings file") || startsWith(head, "room eq v") ||
           startsWith(head, "average") || head == "dated" || head == "notes" || head == "equaliser" ||
           head == "equalizer";
}

class Reader
{
public:
    Import run(std::string_view bytes)
    {
        if (bytes.size() > kMaxFileBytes)
        {
            add(0, "a file of " + std::to_string(bytes.size()) + " bytes",
                "at most " + std::to_string(kMaxFileBytes) + " bytes of text");
            return finish();
        }
        const auto decoded = decode(bytes);
        if (decoded.binary)
        {
            add(0, "binary data (a control byte at offset " + std::to_string(decoded.badOffset) + ")",
                "a text file");
            return finish();
        }

        const auto lines = splitLines(decoded.text);
        for (std::size_t i = 0; i < lines.size(); ++i)
            readLine(static_cast<int>(i + 1), trim(lines[i]));

        placeBands();
        if (result.filters == 0 && !sawPreamp && result.problems.empty())
            add(0,
                lines.size() <= 1 && trim(decoded.text).empty() ? "an empty file"
                                                                : "no Preamp or Filter line",
                "Filter lines such as 'Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1'");
        return finish();
    }

private:
    struct Parsed
    {
        int line = 0;
        int number = -1; // the N of "Filter N:", -1 when absent
        Band band;
    };

    void add(int line, std::string found, std::string expected)
    {
        ++problemCount;
        if (result.problems.size() < kMaxListedProblems)
            result.problems.push_back({line, std::move(found), std::move(expected)});
    }

    Import finish()
    {
        if (problemCount > result.problems.size())
            result.problems.push_back(
                {0, std::to_string(problemCount - result.problems.size()) + " more problems", "none"});
        result.partial = !result.problems.empty() && (!result.setting.bands.empty() || sawPreamp);
        return std::move(result);
    }

    void readLine(int n, std::string_view line)
    {
        const bool afterEqualiser = previousWasEqualiser;
        previousWasEqualiser = false;
        if (line.empty() || line.front() == '#' || startsWith(line, "//"))
            return;

        const auto colon = line.find(':');
        const auto head = lower(trim(line.substr(0, colon == std::string_view::npos ? line.size() : colon)));
        const auto body = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);

        if (isHeader(head))
        {
            previousWasEqualiser = head == "equaliser" || head == "equalizer";
            inRewHeader = inRewHeader || startsWith(head, "filter settings file");
            return;
        }
        if (colon == std::string_view::npos)
        {
            // REW writes the measurement's name under the equaliser's, and free notes in its
            // header above the filters.
            if (!afterEqualiser && !inRewHeader)
                add(n, quoted(line), "a Preamp:, Filter: or Channel: line");
            return;
        }
        inRewHeader = false;
        if (head == "preamp")
            return readPreamp(n, body);
        if (head == "channel")
            return readChannel(n, body);
        if (startsWith(head, "filter"))
        {
            const auto rest = trim(std::string_view(head).substr(6));
            if (rest.empty())
                return readFilter(n, -1, body);
            if (rest.size() <= 6 && rest.find_first_not_of("0123456789") == std::string_view::npos)
                return readFilter(n, std::stoi(std::string(rest)), body);
        }
        for (const char* c : kCommands)
            if (head == c)
                return add(n, quoted(line),
                           "Preamp, Filter or Channel lines (the '" +
                               std::string(trim(line.substr(0, colon))) + "' command is not carried out)");
        add(n, quoted(line), "a Preamp:, Filter: or Channel: line");
    }

    void readPreamp(int n, std::string_view body)
    {
        const auto t = tokens(body);
        std::string value = t.empty() ? std::string() : t[0];
        const bool glued = !t.empty() && splitUnit(t[0], "db", value);
        const auto v = parseNumber(value);
        const bool unitOk = glued ? t.size() == 1 : (t.size() == 1 || (t.size() == 2 && t[1] == "db"));
        if (!v || !unitOk)
            return add(n, "Preamp: " + quoted(trim(body)), "Preamp: G dB with a number G");
        if (skipping)
            return;
        if (place != kStereo)
            return add(n, "a Preamp for one channel only",
                       "a Preamp for both channels (it sets the output gain)");
        preamp += *v;
        preampLine = n;
        sawPreamp = true;
    }

    void readChannel(int n, std::string_view body)
    {
        const auto t = tokens(body);
        bool left = false, right = false, other = t.empty();
        for (const auto& c : t)
        {
            if (c == "all")
                left = right = true;
            else if (c == "l" || c == "1")
                left = true;
            else if (c == "r" || c == "2")
                right = true;
            else
                other = true;
        }
        skipping = other;
        if (other)
        {
            skippedChannel = static_cast<int>(result.problems.size());
            skippedText = "Channel: " + std::string(trim(body));
            skippedFilters = 0;
            add(n, quoted(skippedText), "Channel: L, R or all (filters for other channels are not applied)");
            return;
        }
        place = left && right ? kStereo : left ? kLeft : kRight;
    }

    void readFilter(int n, int filterNumber, std::string_view body)
    {
        const auto t = tokens(body);
        std::size_t i = 0;
        bool on = true;
        if (i < t.size() && (t[i] == "on" || t[i] == "off"))
            on = t[i++] == "on";
        if (i >= t.size())
            return add(n, "nothing after 'Filter:'", std::string(kTypeList));

        const std::string typeToken = t[i++];
        const TypeName* type = nullptr;
        for (const auto& candidate : kTypes)
            if (typeToken == candidate.name)
                type = &candidate;
        if (type == nullptr)
            return add(n, "filter type " + quoted(typeToken), kTypeList);
        if (type->kind == Kind::none)
            return;
        ++filterLines;
        if (type->kind == Kind::unsupported)
            return add(
                n, "filter type " + quoted(typeToken),
                "PK, LS, LSC, HS, HSC, LP, LPQ, LP1, HP, HPQ, HP1, NO or BP (this type is not applied)");

        if (skipping)
        {
            ++skippedFilters;
            const auto count = std::to_string(skippedFilters);
            if (skippedChannel < static_cast<int>(result.problems.size()))
                result.problems[(std::size_t)skippedChannel].found =
                    quoted(skippedText) + " with " + count + (skippedFilters == 1 ? " filter" : " filters");
            return;
        }

        const bool shelf = type->kind == Kind::lowShelf || type->kind == Kind::highShelf;

        // An optional slope after a shelf's type: "6dB", "12dB" or "x dB".
        std::optional<double> slope;
        if (shelf && i < t.size())
        {
            std::string value;
            if (splitUnit(t[i], "db", value) && parseNumber(value))
            {
                slope = parseNumber(value);
                ++i;
            }
            else if (parseNumber(t[i]) && i + 1 < t.size() && t[i + 1] == "db")
            {
                slope = parseNumber(t[i]);
                i += 2;
            }
        }

        std::optional<double> fc, gain, q, bw;
        while (i < t.size())
        {
            const std::string key = t[i++];
            std::optional<double>* slot = key == "fc"     ? &fc
                                          : key == "gain" ? &gain
                                          : key == "q"    ? &q
                                          : key == "bw"   ? &bw
                                                          : nullptr;
            if (slot == nullptr)
                return add(n, quoted(key), "Fc, Gain, Q or BW Oct");
            if (slot->has_value())
                return add(n, quoted(key) + " twice", "each of Fc, Gain, Q and BW at most once");
            if (key == "bw" && i < t.size() && t[i] == "oct")
                ++i;
            if (i >= t.size())
                return add(n, "nothing after " + quoted(key), "a number after " + quoted(key));

            std::string value = t[i];
            double scale = 1.0;
            std::string unit = key == "fc" ? "hz" : key == "gain" ? "db" : key == "bw" ? "oct" : "";
            if (key == "fc" && splitUnit(value, "khz", value))
            {
                scale = 1000.0;
                unit.clear();
            }
            else if (!unit.empty() && splitUnit(value, unit, value))
                unit.clear();
            const auto v = parseNumber(value);
            if (!v)
                return add(n, quoted(t[i]) + " after " + quoted(key), "a number after " + quoted(key));
            ++i;
            if (!unit.empty() && i < t.size())
            {
                if (t[i] == unit)
                    ++i;
                else if (key == "fc" && t[i] == "khz")
                {
                    scale = 1000.0;
                    ++i;
                }
            }
            *slot = *v * scale;
        }

        convert(n, filterNumber, on, *type, slope, fc, gain, q, bw);
    }

    void convert(int n, int filterNumber, bool on, const TypeName& type, std::optional<double> slope,
                 std::optional<double> fc, std::optional<double> gain, std::optional<double> q,
                 std::optional<double> bw)
    {
        const bool takesGain =
            type.kind == Kind::bell || type.kind == Kind::lowShelf || type.kind == Kind::highShelf;
        if (!fc)
            return add(n, "no Fc", "Fc F Hz");
        if (*fc <= 0.0)
            return add(n, "Fc " + shortNumber(*fc) + " Hz", "a frequency from 10 to 30000 Hz");
        if (q && bw)
            return add(n, "both Q and BW", "either Q or BW Oct");
        if (q && *q <= 0.0)
            return add(n, "Q " + shortNumber(*q), "a Q from 0.025 to 40");
        if (bw && *bw <= 0.0)
            return add(n, "BW Oct " + shortNumber(*bw), "a bandwidth above 0 octaves");
        if (takesGain && !gain)
            return add(n, "no Gain", "Gain G dB");
        if (!takesGain && gain && *gain != 0.0)
            return add(n, "Gain " + shortNumber(*gain) + " dB on a filter without gain",
                       "no Gain (or 0 dB) on LP, HP, NO and BP");

        Band b;
        b.on = on;
        b.place = place;
        b.freq = *fc;
        b.gain = takesGain ? *gain : 0.0;
        b.slope = 1;
        std::string shape = "Fc " + shortNumber(*fc) + " Hz";

        switch (type.kind)
        {
            case Kind::bell:
            case Kind::notch:
            case Kind::bandPass:
                if (!q && !bw)
                    return add(n, "no Q or BW", "Q Q or BW Oct B");
                b.type = type.kind == Kind::bell ? kBell : type.kind == Kind::notch ? kNotch : kBandPass;
                b.q = q ? *q : qFromOctaves(*bw);
                if (bw)
                    shape += ", BW " + shortNumber(*bw) + " oct";
                break;
            case Kind::lowPass:
            case Kind::highPass:
                if (bw)
                    return add(n, "BW on a low or high pass", "Q Q (or nothing for Butterworth)");
                b.type = type.kind == Kind::lowPass ? kHighCut : kLowCut;
                if (type.firstOrder && q)
                    return add(n, "Q on a first-order pass", "no Q on LP1 and HP1");
                b.q = q ? *q : kButterworthQ;
                b.slope = type.firstOrder ? 0 : 1;
                break;
            case Kind::lowShelf:
            case Kind::highShelf:
            {
                const bool low = type.kind == Kind::lowShelf;
                b.type = low ? kLowShelf : kHighShelf;
                if (bw)
                    return add(n, "BW on a shelf", "Q Q or a slope such as '12dB' after the type");
                if (slope && q)
                    return add(n, "both a slope and Q", "either a slope or Q");
                if (slope && !type.centre)
                {
                    // "LS 6dB" and "LS 12dB": Fc is the corner frequency.
                    if (*slope != 6.0 && *slope != 12.0)
                        return add(
                            n, "a " + shortNumber(*slope) + " dB slope on " + std::string(low ? "LS" : "HS"),
                            "6dB or 12dB (or LSC/HSC with x dB)");
                    const bool firstOrder = *slope == 6.0;
                    b.freq = shelfCentreFromCorner(*fc, b.gain, firstOrder, low);
                    b.slope = firstOrder ? 0 : 1;
                    b.q = firstOrder ? 1.0 : kButterworthQ;
                    shape += " (centre " + shortNumber(b.freq) + " Hz)";
                }
                else if (slope)
                {
                    // "LSC x dB": the centre frequency and a shelf slope.
                    if (*slope == 6.0)
                    {
                        b.slope = 0;
                        b.q = 1.0;
                    }
                    else
                    {
                        b.q = shelfQFromSlope(*slope, b.gain);
                        if (!std::isfinite(b.q))
                            return add(n,
                                       "a " + shortNumber(*slope) + " dB/oct slope at " +
                                           shortNumber(b.gain) + " dB",
                                       "a slope a second-order shelf reaches at that gain (up to 12 dB/oct)");
                    }
                }
                else
                    b.q = q ? *q : kButterworthQ;
                break;
            }
            case Kind::none:
            case Kind::unsupported:
                return;
        }

        if (!(b.freq >= kMinFreq && b.freq <= kMaxFreq))
            return add(n, shape, "a frequency from 10 to 30000 Hz");
        if (!(b.gain >= kMinGain && b.gain <= kMaxGain))
            return add(n, "Gain " + shortNumber(b.gain) + " dB", "a gain from -30 to +30 dB");
        if (!(b.q >= kMinQ && b.q <= kMaxQ))
            return add(n, "Q " + shortNumber(b.q) + (bw ? " (from BW " + shortNumber(*bw) + " oct)" : ""),
                       "a Q from 0.025 to 40");

        const double stepped = std::round(b.gain * 100.0) / 100.0;
        if (std::abs(stepped - b.gain) > 1e-6)
            result.notes.push_back("line " + std::to_string(n) + ": gain " + shortNumber(b.gain) +
                                   " dB is set as " + shortNumber(stepped) + " dB (steps of 0.01 dB)");
        parsed.push_back({n, filterNumber, b});
    }

    void placeBands()
    {
        if (sawPreamp)
        {
            if (preamp < kMinOutput - 1e-9 || preamp > kMaxOutput + 1e-9)
                add(preampLine, "Preamp " + shortNumber(preamp) + " dB", "a preamp from -24 to +24 dB");
            else
            {
                result.setting.preamp = preamp;
                const double stepped = std::round(preamp * 10.0) / 10.0;
                if (std::abs(stepped - preamp) > 1e-6)
                    result.notes.push_back("line " + std::to_string(preampLine) + ": preamp " +
                                           shortNumber(preamp) + " dB is set as " + shortNumber(stepped) +
                                           " dB (the output gain moves in steps of 0.1 dB)");
            }
        }

        result.filters = filterLines;
        if (parsed.size() > static_cast<std::size_t>(kMaxBands))
        {
            add(parsed[kMaxBands].line, std::to_string(parsed.size()) + " filters",
                "at most " + std::to_string(kMaxBands) + " (one per band)");
            parsed.resize(kMaxBands);
        }

        // Filters numbered 1 to 16, each once, keep their numbers as band slots.
        bool byNumber = true;
        bool taken[kMaxBands] = {};
        for (const auto& p : parsed)
        {
            if (p.number < 1 || p.number > kMaxBands || taken[p.number - 1])
            {
                byNumber = false;
                break;
            }
            taken[p.number - 1] = true;
        }
        for (std::size_t k = 0; k < parsed.size(); ++k)
        {
            Band b = parsed[k].band;
            b.slot = byNumber ? parsed[k].number - 1 : static_cast<int>(k);
            result.setting.bands.push_back(b);
        }
        std::sort(result.setting.bands.begin(), result.setting.bands.end(),
                  [](const Band& a, const Band& b) { return a.slot < b.slot; });
    }

    Import result;
    std::vector<Parsed> parsed;
    std::size_t problemCount = 0;
    int filterLines = 0;
    int place = kStereo;
    bool skipping = false;
    int skippedChannel = -1;
    int skippedFilters = 0;
    std::string skippedText;
    double preamp = 0.0;
    int preampLine = 0;
    bool sawPreamp = false;
    bool previousWasEqualiser = false;
    bool inRewHeader = false; // from "Filter Settings file" to the first line with a colon
};

//==============================================================================
// Writing

// The shortest text that reads back as the same float, in plain decimal notation.
std::string floatText(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::fixed);
    std::string s(buf, r.ptr);
    return s == "-0" ? "0" : s;
}

// A derived value (a corner frequency, a share of a gain): ten significant digits read back as
// the float it came from.
std::string derivedText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    std::string s(buf);
    return s == "-0" ? "0" : s;
}

std::string gainText(double g, bool derived)
{
    return (derived ? derivedText(g) : floatText(g)) + " dB";
}

struct Line
{
    int place = kStereo;
    std::string text; // everything after "Filter N: "
};

const char* placeName(int place)
{
    switch (place)
    {
        case kLeft:
            return "Left";
        case kRight:
            return "Right";
        case kMid:
            return "Mid";
        case kSide:
            return "Side";
        default:
            return "Stereo";
    }
}

constexpr const char* kShapeNames[] = {"Bell",     "Low Shelf", "Low Cut",   "High Shelf",
                                       "High Cut", "Notch",     "Band Pass", "Tilt"};
constexpr int kSlopeDb[] = {6, 12, 18, 24, 36, 48, 72, 96};
constexpr int kOrders[] = {1, 2, 3, 4, 6, 8, 12, 16};

} // namespace

Import parse(std::string_view bytes)
{
    return Reader().run(bytes);
}

std::string write(const Setting& s)
{
    std::vector<std::string> comments;
    std::vector<Line> lines;
    bool renumber = false;
    double preamp = s.preamp;
    const double gainFactor = s.scale / 100.0;
    const bool scaled = std::abs(s.scale - 100.0) > 1e-9;

    for (const auto& b : s.bands)
    {
        const int type = std::clamp(b.type, 0, 7);
        const int slope = std::clamp(b.slope, 0, 7);
        const std::string name =
            "band " + std::to_string(b.slot + 1) + " (" + kShapeNames[type] + ", " + placeName(b.place) + ")";
        if (b.place == kMid || b.place == kSide)
        {
            comments.push_back("# Left out: " + name + ": the format has no mid/side placement.");
            continue;
        }
        const std::string state = b.on ? "ON  " : "OFF ";
        const std::string fc = "Fc " + floatText(b.freq) + " Hz";
        const double gain = b.gain * gainFactor;
        const auto add = [&](const std::string& text) { lines.push_back({b.place, state + text}); };

        if (b.dyn && (type == kBell || type == kLowShelf || type == kHighShelf || type == kTilt))
            comments.push_back("# Approximated: " + name + " is dynamic; written at its static gain.");

        switch (type)
        {
            case kBell:
                add("PK   " + fc + " Gain " + gainText(gain, scaled) + " Q " + floatText(b.q));
                break;
            case kLowShelf:
            case kHighShelf:
            {
                const bool low = type == kLowShelf;
                if (slope == 0)
                {
                    // The corner is computed from the gain as it reads back, so that the centre
                    // comes back as the same float.
                    const auto g = gainText(gain, scaled);
                    const double corner =
                        shelfCornerFromCentre(b.freq, std::strtod(g.c_str(), nullptr), true, low);
                    add(std::string(low ? "LS 6dB " : "HS 6dB ") + "Fc " + derivedText(corner) + " Hz Gain " +
                        g);
                    break;
                }
                const int c = std::max(1, std::min(kOrders[slope] / 2, 8));
                if (c > 1)
                {
                    renumber = true;
                    comments.push_back("# Approximated: " + name + ", " + std::to_string(kSlopeDb[slope]) +
                                       " dB/oct, written as " + std::to_string(c) + " stacked " +
                                       "12 dB/oct shelves of a " + std::to_string(c) +
                                       "th of its gain each (the same response).");
                }
                for (int k = 0; k < c; ++k)
                    add(std::string(low ? "LSC  " : "HSC  ") + fc + " Gain " +
                        gainText(gain / c, scaled || c > 1) + " Q " + floatText(b.q));
                break;
            }
            case kLowCut:
            case kHighCut:
            {
                const char* pass = type == kLowCut ? "HP" : "LP";
                int order = kOrders[slope];
                if (order == 1)
                {
                    // First order: the text's own 6 dB/oct pass, which has no Q (nor has ours).
                    add(std::string(pass) + "1  " + fc);
                    break;
                }
                if (order % 2 != 0)
                {
                    comments.push_back("# Approximated: " + name + ", " + std::to_string(kSlopeDb[slope]) +
                                       " dB/oct, written as " + std::to_string(kSlopeDb[slope] + 6) +
                                       " dB/oct (the format has no pass filter of that order).");
                    ++order;
                }
                if (order == 2)
                {
                    // Within a float step or two of 1/sqrt(2), as a parameter holds it.
                    if (std::abs(b.q - kButterworthQ) < 2e-7)
                        add(std::string(pass) + "   " + fc);
                    else
                        add(std::string(pass) + "Q  " + fc + " Q " + floatText(b.q));
                    break;
                }
                renumber = true;
                if (order == kOrders[slope])
                    comments.push_back("# " + name + ", " + std::to_string(kSlopeDb[slope]) +
                                       " dB/oct, written as " + std::to_string(order / 2) +
                                       " second-order sections (the same response).");
                for (int k = 0; k < order / 2; ++k)
                {
                    const double q = butterworthQ(order, k) * (k == 0 ? b.q / kButterworthQ : 1.0);
                    add(std::string(pass) + "Q  " + fc + " Q " + derivedText(q));
                }
                break;
            }
            case kNotch:
            case kBandPass:
            {
                const int m = std::max(1, kOrders[slope] / 2);
                if (m > 1)
                {
                    renumber = true;
                    comments.push_back("# " + name + ", " + std::to_string(kSlopeDb[slope]) +
                                       " dB/oct, written as " + std::to_string(m) +
                                       " identical filters (the same response).");
                }
                for (int k = 0; k < m; ++k)
                    add(std::string(type == kNotch ? "NO   " : "BP   ") + fc + " Q " + floatText(b.q));
                break;
            }
            case kTilt:
            {
                // A tilt is a first-order high shelf of its full gain, lowered by half of it.
                const auto g = gainText(gain, scaled);
                const double corner =
                    shelfCornerFromCentre(b.freq, std::strtod(g.c_str(), nullptr), true, false);
                add("HS 6dB Fc " + derivedText(corner) + " Hz Gain " + g);
                preamp -= gain / 2.0;
                comments.push_back("# Approximated: " + name + " written as a 6 dB/oct high shelf with " +
                                   derivedText(-gain / 2.0) + " dB in the preamp (the same response).");
                break;
            }
            default:
                break;
        }
    }

    if (scaled)
        comments.push_back("# Gain scale " + derivedText(s.scale) + "% is applied to the gains.");
    if (s.mix < 100.0)
        comments.push_back("# Not written: mix " + derivedText(s.mix) + "% (the format has no dry share).");
    if (s.character != 0)
        comments.push_back(std::string("# Not written: character ") + (s.character == 1 ? "Subtle" : "Warm") +
                           " (the format has no saturation).");
    if (s.linearPhase)
        comments.push_back("# Note: written from linear-phase mode; the format's tools play the same "
                           "magnitude with minimum phase.");
    if (s.gainMatch)
        comments.push_back("# Not written: automatic gain matching.");

    std::string out = "# Parametric EQ written by TIRU2 EQ\n";
    for (const auto& c : comments)
        out += c + "\n";
    out +=
        "Preamp: " + (std::abs(preamp - s.preamp) > 0.0 || scaled ? derivedText(preamp) : floatText(preamp)) +
        " dB\n";

    bool slotNumbers = !renumber;
    int place = kStereo;
    for (std::size_t k = 0; k < lines.size(); ++k)
    {
        if (lines[k].place != place)
        {
            place = lines[k].place;
            out += place == kLeft ? "Channel: L\n" : place == kRight ? "Channel: R\n" : "Channel: all\n";
        }
        int number = static_cast<int>(k) + 1;
        if (slotNumbers)
        {
            // One line per band: the filter keeps its band's number.
            std::size_t written = 0;
            for (const auto& b : s.bands)
                if (b.place != kMid && b.place != kSide && written++ == k)
                    number = b.slot + 1;
        }
        out += "Filter " + std::to_string(number) + ": " + lines[k].text + "\n";
    }
    return out;
}

namespace
{
// What a band's slope index changes for its shape: the number of stacked shelf sections (0 for a
// first-order shelf), the order of a cut, the copies of a notch or band pass; nothing otherwise.
int effectiveSlope(const Band& b)
{
    const int order = kOrders[std::clamp(b.slope, 0, 7)];
    switch (b.type)
    {
        case kLowShelf:
        case kHighShelf:
            return b.slope <= 0 ? 0 : std::max(1, std::min(order / 2, 8));
        case kLowCut:
        case kHighCut:
            return order;
        case kNotch:
        case kBandPass:
            return std::max(1, order / 2);
        default:
            return 0;
    }
}
} // namespace

bool sameBands(const Setting& a, const Setting& b)
{
    const auto f = [](double v) { return static_cast<float>(v); };
    if (f(a.preamp) != f(b.preamp) || a.bands.size() != b.bands.size())
        return false;
    for (std::size_t k = 0; k < a.bands.size(); ++k)
    {
        const auto& x = a.bands[k];
        const auto& y = b.bands[k];
        if (x.slot != y.slot || x.type != y.type || x.place != y.place || x.on != y.on ||
            f(x.freq) != f(y.freq) || effectiveSlope(x) != effectiveSlope(y))
            return false;
        // Q means nothing to a first-order shelf or cut or a tilt; gain nothing to the shapes
        // without one.
        const bool firstOrder = ((x.type == kLowShelf || x.type == kHighShelf) && effectiveSlope(x) == 0) ||
                                ((x.type == kLowCut || x.type == kHighCut) && effectiveSlope(x) == 1);
        if (!firstOrder && x.type != kTilt && f(x.q) != f(y.q))
            return false;
        const bool takesGain =
            x.type == kBell || x.type == kLowShelf || x.type == kHighShelf || x.type == kTilt;
        if (takesGain && f(x.gain) != f(y.gain))
            return false;
    }
    return true;
}

} // namespace peq
