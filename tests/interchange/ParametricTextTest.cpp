// Reading and writing parametric-EQ text: the forms the tools write, the problems that refuse an
// import, and export followed by import giving back the same bands.

#include "interchange/ParametricText.h"
#include "EqTextFixtures.h"
#include "interchange/ShapeConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

using namespace peq;

namespace
{
std::string problemsText(const Import& r)
{
    std::string s;
    for (const auto& p : r.problems)
        s += p.text() + "\n";
    return s;
}

// The bands of a setting, one per line, for failure messages.
std::string describe(const Setting& s)
{
    std::string out = "preamp " + std::to_string(s.preamp) + "\n";
    char line[200];
    for (const auto& b : s.bands)
    {
        std::snprintf(line, sizeof line,
                      "slot %d type %d slope %d place %d on %d freq %.9g gain %.9g q %.9g\n", b.slot, b.type,
                      b.slope, b.place, b.on, b.freq, b.gain, b.q);
        out += line;
    }
    return out;
}

constexpr double kSqrtHalf = 0.7071067811865476;
} // namespace

// Each form of a filter line, alone in a file, gives one band.
TEST(ParametricText, ReadsEachFormOfFilterLine)
{
    struct Case
    {
        const char* line;
        int type, slope;
        bool on;
        double freq, gain, q;
    };
    const double a6 = std::pow(10.0, 6.0 / 40.0);
    const Case cases[] = {
        {"Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70", kBell, 1, true, 105, -3.1, 0.7},
        {"filter  4: on  pk       fc    2493 hz  gain  -3.8 db  q 0.749", kBell, 1, true, 2493, -3.8, 0.749},
        {"Filter: ON PEQ Fc 1 kHz Gain +2 dB BW Oct 1", kBell, 1, true, 1000, 2, std::sqrt(2.0)},
        {"Filter 3: OFF PK Fc 1000,5 Hz Gain -2,5 dB Q 1,2", kBell, 1, false, 1000.5, -2.5, 1.2},
        {"Filter 1: ON PK Fc 2.5kHz Gain 1dB Q 2", kBell, 1, true, 2500, 1, 2},
        {"Filter 2: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71", kLowShelf, 1, true, 105, 5.5, 0.71},
        {"Filter 2: ON LS Fc 105 Hz Gain 5.5 dB", kLowShelf, 1, true, 105, 5.5, kSqrtHalf},
        {"Filter 2: ON LS Fc 105 Hz Gain 5.5 dB Q 1.5", kLowShelf, 1, true, 105, 5.5, 1.5},
        {"Filter 9: ON HSC Fc 10000 Hz Gain 4.5 dB Q 0.7", kHighShelf, 1, true, 10000, 4.5, 0.7},
        {"Filter: ON HS Fc 9000 Hz Gain -4.5 dB", kHighShelf, 1, true, 9000, -4.5, kSqrtHalf},
        // The "6dB" and "12dB" forms give the corner frequency.
        {"Filter: ON LS 6dB Fc 100 Hz Gain 6 dB", kLowShelf, 0, true, 100 * a6, 6, 1},
        {"Filter: ON LS 6dB Fc 100 Hz Gain -6 dB", kLowShelf, 0, true, 100 * a6, -6, 1},
        {"Filter: ON HS 6dB Fc 5000 Hz Gain 6 dB", kHighShelf, 0, true, 5000 / a6, 6, 1},
        {"Filter: ON HS 12dB Fc 8000 Hz Gain -4 dB", kHighShelf, 1, true, 8000 / std::pow(10.0, 4.0 / 80.0),
         -4, kSqrtHalf},
        // "x dB" after LSC/HSC: the centre frequency and a slope.
        {"Filter: ON HSC 6 dB Fc 5000 Hz Gain 3 dB", kHighShelf, 0, true, 5000, 3, 1},
        {"Filter: ON LSC 12 dB Fc 200 Hz Gain 6 dB", kLowShelf, 1, true, 200, 6, kSqrtHalf},
        {"Filter: ON LSC 9 dB Fc 200 Hz Gain 6 dB", kLowShelf, 1, true, 200, 6, shelfQFromSlope(9, 6)},
        {"Filter: ON LP Fc 18000 Hz", kHighCut, 1, true, 18000, 0, kSqrtHalf},
        {"Filter: ON LPQ Fc 18000 Hz Q 1.2", kHighCut, 1, true, 18000, 0, 1.2},
        {"Filter: ON HP Fc 30 Hz Gain 0.0 dB Q 0.5", kLowCut, 1, true, 30, 0, 0.5},
        {"Filter: ON HPQ Fc 30 Hz Q 0.5", kLowCut, 1, true, 30, 0, 0.5},
        {"Filter: ON HP1 Fc 30 Hz", kLowCut, 0, true, 30, 0, kSqrtHalf},
        {"Filter: ON LP1 Fc 12000 Hz", kHighCut, 0, true, 12000, 0, kSqrtHalf},
        {"Filter: ON NO Fc 60 Hz Q 10", kNotch, 1, true, 60, 0, 10},
        {"Filter: ON NO Fc 60 Hz BW Oct 0.1", kNotch, 1, true, 60, 0, qFromOctaves(0.1)},
        {"Filter: ON BP Fc 1000 Hz Q 2", kBandPass, 1, true, 1000, 0, 2},
        {"Filter: PK Fc 80 Hz Gain -1 dB Q 1", kBell, 1, true, 80, -1, 1},
        {"\tFilter 7 :  ON PK Fc 80 Hz Gain -1 dB Q 1  ", kBell, 1, true, 80, -1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        const auto r = parse(c.line);
        ASSERT_TRUE(r.problems.empty()) << problemsText(r);
        ASSERT_EQ(r.setting.bands.size(), 1u);
        const auto& b = r.setting.bands[0];
        EXPECT_EQ(b.type, c.type);
        EXPECT_EQ(b.slope, c.slope);
        EXPECT_EQ(b.on, c.on);
        EXPECT_EQ(b.place, kStereo);
        EXPECT_NEAR(b.freq, c.freq, 1e-9 * c.freq);
        EXPECT_NEAR(b.gain, c.gain, 1e-12);
        EXPECT_NEAR(b.q, c.q, 1e-9);
    }
    EXPECT_NEAR(qFromOctaves(1.0), std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(octavesFromQ(qFromOctaves(0.37)), 0.37, 1e-12);
}

// The cookbook's slope parameter: 12 dB/oct is Q 1/sqrt(2) at any gain, 6 dB/oct the Q whose
// prototype collapses to a first-order shelf, and no real Q reaches a steep slope at a big gain.
TEST(ParametricText, ShelfSlopeConversion)
{
    for (double g : {-12.0, -3.0, 0.0, 4.0, 15.0})
    {
        SCOPED_TRACE(g);
        EXPECT_NEAR(shelfQFromSlope(12.0, g), kSqrtHalf, 1e-12);
        const double rootA = std::pow(10.0, g / 80.0);
        EXPECT_NEAR(shelfQFromSlope(6.0, g), 1.0 / (rootA + 1.0 / rootA), 1e-12);
        EXPECT_NEAR(shelfCentreFromCorner(shelfCornerFromCentre(700.0, g, true, true), g, true, true), 700.0,
                    1e-9);
    }
    EXPECT_TRUE(std::isnan(shelfQFromSlope(24.0, 30.0)));
    EXPECT_NEAR(shelfQFromSlope(24.0, 0.0), 1.0, 1e-12);
    EXPECT_TRUE(std::isnan(shelfQFromSlope(0.0, 3.0)));
}

// Files in the styles of REW, AutoEQ and an EasyEffects/APO export.
TEST(ParametricText, ReadsToolFiles)
{
    {
        SCOPED_TRACE("REW: header lines, CRLF, a measurement name, None slots, BW, corner shelves");
        const auto r = parse(readFixture("rew-generic.txt"));
        ASSERT_TRUE(r.problems.empty()) << problemsText(r);
        EXPECT_EQ(r.filters, 8);
        ASSERT_EQ(r.setting.bands.size(), 8u);
        EXPECT_EQ(r.setting.preamp, 0.0);
        EXPECT_EQ(r.setting.bands[0].slot, 0);
        EXPECT_EQ(r.setting.bands[7].slot, 7);
        EXPECT_EQ(r.setting.bands[7].type, kNotch);
        EXPECT_FALSE(r.setting.bands[4].on);
        EXPECT_NEAR(r.setting.bands[3].q, qFromOctaves(0.25), 1e-12);
        EXPECT_EQ(r.setting.bands[6].slope, 0);
    }
    {
        SCOPED_TRACE("AutoEQ");
        const auto r = parse(readFixture("autoeq-headphone.txt"));
        ASSERT_TRUE(r.problems.empty()) << problemsText(r);
        ASSERT_EQ(r.setting.bands.size(), 10u);
        EXPECT_EQ(r.setting.preamp, -6.2);
        EXPECT_EQ(r.setting.bands[0].type, kLowShelf);
        EXPECT_EQ(r.setting.bands[8].type, kHighShelf);
        EXPECT_EQ(r.setting.bands[9].freq, 16500.0);
        EXPECT_TRUE(r.notes.empty());
    }
    {
        SCOPED_TRACE("EasyEffects: byte-order mark, comments, channel sections");
        const auto r = parse(readFixture("easyeffects-monitors.txt"));
        ASSERT_TRUE(r.problems.empty()) << problemsText(r);
        ASSERT_EQ(r.setting.bands.size(), 7u);
        EXPECT_EQ(r.setting.preamp, -3.5);
        const int places[] = {kLeft, kLeft, kRight, kRight, kStereo, kStereo, kStereo};
        for (int k = 0; k < 7; ++k)
        {
            EXPECT_EQ(r.setting.bands[(size_t)k].place, places[k]) << k;
            EXPECT_EQ(r.setting.bands[(size_t)k].slot, k);
        }
        EXPECT_EQ(r.setting.bands[1].type, kLowCut);
        EXPECT_EQ(r.setting.bands[6].type, kBandPass);
        EXPECT_FALSE(r.setting.bands[6].on);
    }
}

// The same file as UTF-16 (with its byte-order mark) or with old Mac line ends reads the same.
TEST(ParametricText, ReadsAnyEncodingAndLineEnd)
{
    const auto text = readFixture("autoeq-headphone.txt");
    const auto plain = parse(text);
    ASSERT_TRUE(plain.problems.empty());

    std::string utf16le = "\xff\xfe", utf16be = "\xfe\xff", macEnds;
    for (char c : text)
    {
        utf16le += std::string{c, '\0'};
        utf16be += std::string{'\0', c};
        macEnds += c == '\n' ? '\r' : c;
    }
    for (const auto& variant : {utf16le, utf16be, macEnds})
    {
        const auto r = parse(variant);
        EXPECT_TRUE(r.problems.empty()) << problemsText(r);
        EXPECT_TRUE(sameBands(r.setting, plain.setting));
    }
}

// Every problem is one line naming the line, what was found and what was expected; the import
// is refused (problems not empty) and only the filters without a problem remain for a partial apply.
TEST(ParametricText, RefusesBadInputWithOneLinePerProblem)
{
    std::string seventeen;
    for (int k = 1; k <= 17; ++k)
        seventeen +=
            "Filter " + std::to_string(k) + ": ON PK Fc " + std::to_string(100 * k) + " Hz Gain 1 dB Q 1\n";
    std::string huge(kMaxFileBytes + 1, ' ');

    struct Case
    {
        std::string text;
        const char* problem; // the one problem's text
        size_t applicable;   // bands left for a partial apply
    };
    const Case cases[] = {
        {"", "found an empty file, expected Filter lines", 0},
        {"\n# nothing but a comment\n", "found no Preamp or Filter line", 0},
        {std::string("Filter 1: ON PK\0\x01\x02", 18), "found binary data", 0},
        {huge, "found a file of 1048577 bytes, expected at most 1048576 bytes", 0},
        {seventeen, "line 17: found 17 filters, expected at most 16 (one per band)", 16},
        {"Filter 1: ON XX Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON PK Fc 200 Hz Gain 1 dB Q 1",
         "line 1: found filter type 'xx', expected a filter type: PK, LS", 1},
        {"Filter 1: ON AP Fc 100 Hz Q 1", "line 1: found filter type 'ap', expected PK, LS, LSC", 0},
        {"Preamp: -2 dB\n\nFilter 1: ON PK Fc Hz Gain 1 dB Q 1",
         "line 3: found 'hz' after 'fc', expected a number", 0},
        {"Filter 1: ON PK Gain 1 dB Q 1", "line 1: found no Fc, expected Fc F Hz", 0},
        {"Filter 1: ON PK Fc 40000 Hz Gain 1 dB Q 1",
         "line 1: found Fc 40000 Hz, expected a frequency from 10 to 30000", 0},
        {"Filter 1: ON PK Fc 5 Hz Gain 1 dB Q 1",
         "line 1: found Fc 5 Hz, expected a frequency from 10 to 30000", 0},
        {"Filter 1: ON LS 6dB Fc 20000 Hz Gain 12 dB", "line 1: found Fc 20000 Hz (centre 39905.2 Hz)", 0},
        {"Filter 1: ON PK Fc 100 Hz Gain -31 dB Q 1",
         "line 1: found Gain -31 dB, expected a gain from -30 to +30", 0},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 41", "line 1: found Q 41, expected a Q from 0.025 to 40", 0},
        {"Filter 1: ON NO Fc 100 Hz BW Oct 80",
         "line 1: found Q 9.09495e-13 (from BW 80 oct), expected a Q from", 0},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB", "line 1: found no Q or BW, expected Q Q or BW Oct B", 0},
        {"Filter 1: ON PK Fc 100 Hz Q 1", "line 1: found no Gain, expected Gain G dB", 0},
        {"Filter 1: ON LP Fc 100 Hz Gain 3 dB", "line 1: found Gain 3 dB on a filter without gain", 0},
        {"Filter 1: ON HP1 Fc 100 Hz Q 2",
         "line 1: found Q on a first-order pass, expected no Q on LP1 and HP1", 0},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 Q 2", "line 1: found 'q' twice", 0},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 Slope 3",
         "line 1: found 'slope', expected Fc, Gain, Q or BW Oct", 0},
        {"Filter 1: ON PK Fc inf Hz Gain 1 dB Q 1", "line 1: found 'inf' after 'fc', expected a number", 0},
        {"Filter 1: ON LSC 24 dB Fc 100 Hz Gain 30 dB", "line 1: found a 24 dB/oct slope at 30 dB", 0},
        {"Filter 1: ON LS 9dB Fc 100 Hz Gain 2 dB", "line 1: found a 9 dB slope on LS, expected 6dB or 12dB",
         0},
        {"Preamp: -30 dB\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1",
         "line 1: found Preamp -30 dB, expected a preamp from -24", 1},
        {"Preamp: loud", "line 1: found Preamp: 'loud', expected Preamp: G dB", 0},
        {"Channel: L\nPreamp: -3 dB", "line 2: found a Preamp for one channel only", 0},
        {"Channel: C\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON PK Fc 200 Hz Gain 1 dB Q 1\n"
         "Channel: all\nFilter 3: ON PK Fc 300 Hz Gain 1 dB Q 1",
         "line 1: found 'Channel: C' with 2 filters, expected Channel: L, R or all", 1},
        {"Include: other.txt\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1", "line 1: found 'Include: other.txt'",
         1},
        {"Hello there\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1",
         "line 1: found 'Hello there', expected a Preamp:", 1},
        {"Filter Settings file\nnotes on two lines\nseat 2\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nstray "
         "text",
         "line 5: found 'stray text', expected a Preamp:", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto r = parse(c.text);
        ASSERT_EQ(r.problems.size(), 1u) << problemsText(r);
        const auto text = r.problems[0].text();
        EXPECT_EQ(text.rfind(c.problem, 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(r.setting.bands.size(), c.applicable);
    }

    // A file of rubbish lists a bounded number of problems and counts the rest.
    std::string rubbish;
    for (int k = 0; k < 500; ++k)
        rubbish += "nonsense " + std::to_string(k) + "\n";
    const auto r = parse(rubbish);
    ASSERT_EQ(r.problems.size(), 41u);
    EXPECT_EQ(r.problems.back().text(), "found 460 more problems, expected none");
}

// Values between a parameter's steps are set to the nearest step, and the import says so.
TEST(ParametricText, NotesRoundingToParameterSteps)
{
    const auto r = parse("Preamp: -6.25 dB\nFilter 1: ON PK Fc 100 Hz Gain -3.125 dB Q 1\n");
    ASSERT_TRUE(r.problems.empty());
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "line 2: gain -3.125 dB is set as -3.13 dB (steps of 0.01 dB)");
    EXPECT_EQ(r.notes[1],
              "line 1: preamp -6.25 dB is set as -6.3 dB (the output gain moves in steps of 0.1 dB)");
}

namespace
{
// A band as the parameters hold it: float values on the parameters' grids.
Band randomBand(std::mt19937& rng, int slot, int type, int slope, int place)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Band b;
    b.slot = slot;
    b.type = type;
    b.slope = slope;
    b.place = place;
    b.on = unit(rng) > 0.2;
    b.freq = static_cast<float>(20.0 * std::pow(1000.0, unit(rng)));
    b.gain = (type == kBell || type == kLowShelf || type == kHighShelf)
                 ? static_cast<float>(std::round(unit(rng) * 6000.0 - 3000.0) / 100.0)
                 : 0.0;
    b.q = static_cast<float>(0.1 * std::pow(200.0, unit(rng)));
    return b;
}
} // namespace

// Every setting the text can hold comes back unchanged: bells, 6, 12 and 18 dB/oct shelves,
// 12 dB/oct cuts, notches and band passes, on or off, Stereo, Left or Right, in any band slots.
TEST(ParametricText, ExportThenImportGivesBackTheSameBands)
{
    struct Form
    {
        int type, slope;
    };
    const Form forms[] = {{kBell, 1},      {kLowShelf, 0}, {kLowShelf, 1}, {kLowShelf, 2}, {kHighShelf, 0},
                          {kHighShelf, 2}, {kLowCut, 0},   {kLowCut, 1},   {kHighCut, 0},  {kHighCut, 1},
                          {kNotch, 0},     {kNotch, 1},    {kBandPass, 1}};
    std::mt19937 rng(21);
    for (int trial = 0; trial < 300; ++trial)
    {
        Setting s;
        s.preamp =
            static_cast<float>(std::round(std::uniform_real_distribution<double>(-240, 240)(rng)) / 10.0);
        const bool butterworth = trial % 10 == 0; // then slot 16 holds a Butterworth cut
        for (int slot = 0; slot < kMaxBands - (butterworth ? 1 : 0); ++slot)
        {
            if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
                continue;
            const auto& f = forms[std::uniform_int_distribution<size_t>(0, std::size(forms) - 1)(rng)];
            s.bands.push_back(
                randomBand(rng, slot, f.type, f.slope, std::uniform_int_distribution<int>(0, 2)(rng)));
        }
        // Butterworth cuts are written in their plain form.
        if (butterworth)
            s.bands.push_back(
                {15, kLowCut, 1, kStereo, true, false, 31.5f, 0.0, static_cast<float>(kSqrtHalf)});

        const auto text = write(s);
        const auto r = parse(text);
        ASSERT_TRUE(r.problems.empty()) << problemsText(r) << text;
        ASSERT_TRUE(sameBands(r.setting, s)) << text << describe(s) << "read back as\n"
                                             << describe(r.setting);
    }
}

// What the text cannot hold is written as its nearest form or left out, and a comment says so.
TEST(ParametricText, ExportCommentsWhatItApproximates)
{
    Setting s;
    s.preamp = -2.0;
    s.scale = 50.0;
    s.mix = 80.0;
    s.character = 2;
    s.linearPhase = true;
    s.bands = {{0, kLowShelf, 5, kStereo, true, false, 100.0, 6.0, 0.8},
               {1, kLowCut, 7, kStereo, true, false, 40.0, 0, 0.71},
               {2, kHighCut, 2, kLeft, true, false, 15000.0, 0, 0.71},
               {3, kTilt, 1, kStereo, true, false, 1000.0, 6.0, 1},
               {4, kBell, 1, kMid, true, false, 300.0, 3.0, 1},
               {5, kBell, 1, kRight, true, true, 3000.0, -4.0, 2},
               {6, kNotch, 3, kStereo, true, false, 50.0, 0, 8}};
    const auto text = write(s);
    const char* expected[] = {
        "# Approximated: band 1 (Low Shelf, Stereo), 48 dB/oct, written as 4 stacked 12 dB/oct shelves",
        "# band 2 (Low Cut, Stereo), 96 dB/oct, written as 8 second-order sections (the same response).",
        "# Approximated: band 3 (High Cut, Left), 18 dB/oct, written as 24 dB/oct",
        "# Approximated: band 4 (Tilt, Stereo) written as a 6 dB/oct high shelf with -1.5 dB in the preamp",
        "# Left out: band 5 (Bell, Mid): the format has no mid/side placement.",
        "# Approximated: band 6 (Bell, Right) is dynamic; written at its static gain.",
        "# band 7 (Notch, Stereo), 24 dB/oct, written as 2 identical filters",
        "# Gain scale 50% is applied to the gains.",
        "# Not written: mix 80%",
        "# Not written: character Warm",
        "# Note: written from linear-phase mode",
        "Preamp: -3.5 dB\n",
        "Filter 1: ON  LSC  Fc 100 Hz Gain 0.75 dB Q 0.8\n",
        "Channel: L\nFilter 13: ON  LPQ  Fc 15000 Hz Q 1.3119",
        "Channel: all\nFilter 15: ON  HS 6dB Fc 1188.502",
        "Channel: R\nFilter 16: ON  PK   Fc 3000 Hz Gain -2 dB Q 2\n",
        "Channel: all\nFilter 17: ON  NO   Fc 50 Hz Q 8\nFilter 18: ON  NO   Fc 50 Hz Q 8\n",
    };
    for (const char* e : expected)
        EXPECT_NE(text.find(e), std::string::npos) << e << "\n---\n" << text;
    EXPECT_EQ(text.find("Fc 300 Hz"), std::string::npos) << text;

    // It reads back, but 4 + 8 + 2 + 1 + 1 + 2 filters are more than our bands.
    const auto r = parse(text);
    ASSERT_EQ(r.problems.size(), 1u) << problemsText(r);
    EXPECT_EQ(r.problems[0].text(), "line 34: found 18 filters, expected at most 16 (one per band)");
}
