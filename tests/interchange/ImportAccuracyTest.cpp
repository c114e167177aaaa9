// How closely an imported filter sounds like the one its file describes. Each line is imported
// and designed as the plug-in designs it, then compared over 20 Hz .. 20 kHz with the cookbook's
// analogue prototype (the filter the file defines) and with the cookbook biquad the format's own
// tools run (the prototype through the bilinear transform, which bends it near Nyquist).

#include "EqTextFixtures.h"
#include "dsp/FilterDesign.h"
#include "interchange/Cookbook.h"
#include "interchange/CookbookFit.h"
#include "interchange/ParametricText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using cookbook::Kind;

struct Measured
{
    double analogue = 0.0; // largest |ours - analogue prototype|, dB
    double digital = 0.0;  // largest |ours - cookbook biquad|, dB
    double bilinear = 0.0; // largest |cookbook biquad - analogue prototype|, dB (for scale)
};

// Only where the file's filter is above -10 dB: the depth of a notch or of a cut's stop band is
// not what a correction is about, and there a tenth of a dB is a tiny fraction of the level.
constexpr double kFloorDb = -10.0;

Measured measure(const peq::Band& band, const cookbook::Filter& reference, double rate)
{
    eq::Section sections[eq::kMaxSections];
    const int count = eq::design(band.type, band.freq, band.gain, band.q, band.slope, rate, sections);
    Measured m;
    for (double hz = 20.0; hz <= 20000.0 && hz < 0.5 * rate; hz *= std::pow(2.0, 1.0 / 96.0))
    {
        const double analogue = cookbook::analogueDb(reference, hz);
        if (analogue < kFloorDb)
            continue;
        const double ours =
            10.0 * std::log10(eq::powerResponse(sections, count, 6.283185307179586 * hz / rate));
        const double digital = cookbook::digitalDb(reference, rate, hz);
        m.analogue = std::max(m.analogue, std::abs(ours - analogue));
        m.digital = std::max(m.digital, std::abs(ours - digital));
        m.bilinear = std::max(m.bilinear, std::abs(digital - analogue));
    }
    return m;
}

// The imported band read as a cookbook prototype: our shapes are the cookbook's, and our
// first-order shelf is the cookbook shelf of slope 0.5.
cookbook::Filter asCookbook(const peq::Band& b)
{
    const Kind kinds[] = {Kind::peak,    Kind::lowShelf, Kind::highPass, Kind::highShelf,
                          Kind::lowPass, Kind::notch,    Kind::bandPass};
    cookbook::Filter f;
    f.kind = kinds[b.type];
    f.freq = b.freq;
    f.gain = b.gain;
    f.q = b.q;
    if ((b.type == peq::kLowShelf || b.type == peq::kHighShelf) && b.slope == 0)
        f.q = 1.0 / (std::pow(10.0, b.gain / 80.0) + std::pow(10.0, -b.gain / 80.0));
    return f;
}

// Largest difference between two analogue responses over 20 Hz .. 20 kHz.
double analogueDifference(const cookbook::Filter& a, const cookbook::Filter& b)
{
    double worst = 0.0;
    for (double hz = 20.0; hz <= 20000.0; hz *= std::pow(2.0, 1.0 / 96.0))
        worst = std::max(worst, std::abs(cookbook::analogueDb(a, hz) - cookbook::analogueDb(b, hz)));
    return worst;
}

struct Form
{
    const char* name;
    const char* line; // %g is the frequency
    Kind kind;
    double gain;
    double q;   // the cookbook's Q of the reference
    double bw;  // or its bandwidth in octaves
    int corner; // 0: Fc is the centre; 6 or 12: Fc is the corner of a "6dB"/"12dB" shelf
};

cookbook::Filter reference(const Form& f, double fc)
{
    cookbook::Filter r;
    r.kind = f.kind;
    r.gain = f.gain;
    r.q = f.q;
    r.bw = f.bw;
    if (f.bw > 0.0)
        r.q = 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * f.bw));
    r.freq = fc;
    if (f.corner != 0)
    {
        // The corner forms: the centre lies 10^(|g|/40) (6 dB) or 10^(|g|/80) (12 dB) away, and the
        // slope parameter is 0.5 or 1.
        const double k = std::pow(10.0, std::abs(f.gain) / (f.corner == 6 ? 40.0 : 80.0));
        r.freq = f.kind == Kind::lowShelf ? fc * k : fc / k;
        const double A = std::pow(10.0, f.gain / 40.0), S = f.corner / 12.0;
        r.q = 1.0 / std::sqrt((A + 1.0 / A) * (1.0 / S - 1.0) + 2.0);
    }
    return r;
}

const Form kForms[] = {
    {"PK +5 dB Q 2", "Filter 1: ON PK Fc %g Hz Gain 5 dB Q 2", Kind::peak, 5, 2, 0, 0},
    {"PK -8 dB BW 0.5 oct", "Filter 1: ON PK Fc %g Hz Gain -8 dB BW Oct 0.5", Kind::peak, -8, 0, 0.5, 0},
    {"LSC +6 dB Q 0.71", "Filter 1: ON LSC Fc %g Hz Gain 6 dB Q 0.71", Kind::lowShelf, 6, 0.71, 0, 0},
    {"HSC -6 dB Q 0.71", "Filter 1: ON HSC Fc %g Hz Gain -6 dB Q 0.71", Kind::highShelf, -6, 0.71, 0, 0},
    {"LS 6dB +6 dB", "Filter 1: ON LS 6dB Fc %g Hz Gain 6 dB", Kind::lowShelf, 6, 0, 0, 6},
    {"HS 12dB +4 dB", "Filter 1: ON HS 12dB Fc %g Hz Gain 4 dB", Kind::highShelf, 4, 0, 0, 12},
    {"LP", "Filter 1: ON LP Fc %g Hz", Kind::lowPass, 0, 0.7071067811865476, 0, 0},
    {"HPQ Q 1.2", "Filter 1: ON HPQ Fc %g Hz Q 1.2", Kind::highPass, 0, 1.2, 0, 0},
    {"NO Q 5", "Filter 1: ON NO Fc %g Hz Q 5", Kind::notch, 0, 5, 0, 0},
    {"BP BW 1 oct", "Filter 1: ON BP Fc %g Hz BW Oct 1", Kind::bandPass, 0, 0, 1, 0},
};

const double kFreqs[] = {100.0, 1000.0, 3000.0, 6000.0, 10000.0, 15000.0};
} // namespace

// The import gives each line exactly the analogue prototype its file defines. Designed at 44.1 and
// 48 kHz, the band follows that prototype (where it is above -10 dB) within 0.1 dB for every form up
// to 1 kHz and for bells and shelves up to 3 kHz; higher up it stays closer to the prototype than the
// tools' own bilinear biquads do. Prints the table of differences.
TEST(ImportAccuracy, MatchesTheFileFilters)
{
    std::printf("%-22s %7s | %-23s | %-23s | %-23s\n", "form", "Fc Hz", "ours-analogue 44.1/48",
                "ours-biquad 44.1/48", "biquad-analogue 44.1/48");
    for (const auto& form : kForms)
        for (double fc : kFreqs)
        {
            char line[160];
            std::snprintf(line, sizeof line, form.line, fc);
            const auto imported = peq::parse(line);
            ASSERT_TRUE(imported.problems.empty()) << line;
            ASSERT_EQ(imported.setting.bands.size(), 1u);
            const auto& band = imported.setting.bands[0];
            const auto ref = reference(form, fc);
            EXPECT_LT(analogueDifference(asCookbook(band), ref), 1e-6) << line;

            Measured m[2];
            const double rates[] = {44100.0, 48000.0};
            for (int r = 0; r < 2; ++r)
            {
                SCOPED_TRACE(std::string(line) + " at " + std::to_string(rates[r]));
                m[r] = measure(band, ref, rates[r]);
                const bool gainShape =
                    form.kind == Kind::peak || form.kind == Kind::lowShelf || form.kind == Kind::highShelf;
                if (fc <= 1000.0 || (gainShape && fc <= 3000.0))
                {
                    EXPECT_LT(m[r].analogue, 0.1);
                }
                if (fc >= 3000.0)
                {
                    EXPECT_LT(m[r].analogue, m[r].bilinear);
                }
            }
            std::printf("%-22s %7g | %10.3f %10.3f  | %10.3f %10.3f  | %10.3f %10.3f\n", form.name, fc,
                        m[0].analogue, m[1].analogue, m[0].digital, m[1].digital, m[0].bilinear,
                        m[1].bilinear);
        }
}

// The fixture files in the styles of REW, AutoEQ and an EasyEffects export, each imported whole:
// the summed response of the bands a channel plays (our design at 44.1 and 48 kHz) against the
// sum of the cookbook's analogue prototypes and of its biquads. Prints the largest differences.
// Up to 3 kHz ours is within 0.1 dB of the prototypes (0.25 dB with the EasyEffects file's low pass
// at 19 kHz, whose matched poles sit close to Nyquist), and over the whole band it is closer to
// them than the tools' biquads are.
TEST(ImportAccuracy, FixtureFilesMatchTheirFilters)
{
    const std::pair<const char*, double> files[] = {
        {"rew-generic.txt", 0.1}, {"autoeq-headphone.txt", 0.1}, {"easyeffects-monitors.txt", 0.25}};
    for (const auto& [name, bound] : files)
    {
        const auto imported = peq::parse(readFixture(name));
        ASSERT_TRUE(imported.problems.empty()) << name;
        for (const double rate : {44100.0, 48000.0})
        {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
            double low = 0.0, ours = 0.0, biquad = 0.0;
            for (double hz = 20.0; hz <= 20000.0; hz *= std::pow(2.0, 1.0 / 48.0))
            {
                double sumOurs = 0.0, sumAnalogue = 0.0, sumBiquad = 0.0;
                for (const auto& band : imported.setting.bands)
                {
                    if (!band.on || band.place == peq::kRight)
                        continue;
                    cookbook::Filter reference;
                    ASSERT_TRUE(peq::cookbookFilter(band, reference));
                    eq::Section sections[eq::kMaxSections];
                    const int count =
                        eq::design(band.type, band.freq, band.gain, band.q, band.slope, rate, sections);
                    sumOurs +=
                        10.0 * std::log10(eq::powerResponse(sections, count, 6.283185307179586 * hz / rate));
                    sumAnalogue += cookbook::analogueDb(reference, hz);
                    sumBiquad += cookbook::digitalDb(reference, rate, hz);
                }
                if (sumAnalogue < kFloorDb)
                    continue;
                if (hz <= 3000.0)
                    low = std::max(low, std::abs(sumOurs - sumAnalogue));
                ours = std::max(ours, std::abs(sumOurs - sumAnalogue));
                biquad = std::max(biquad, std::abs(sumBiquad - sumAnalogue));
            }
            std::printf(
                "%-26s %5.1f kHz: ours-analogue %.3f dB (%.3f dB up to 3 kHz), biquads-analogue %.3f dB\n",
                name, rate / 1000.0, ours, low, biquad);
            EXPECT_LT(low, bound);
            EXPECT_LT(ours, biquad);
        }
    }
}
