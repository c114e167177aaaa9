// Fitting imported bands to the biquads the format's tools run: how close our design at a sample
// rate gets to them, per shape and frequency.

#include "interchange/CookbookFit.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace peq;

// Prints the table. A fit never makes a band worse. Bells, shelves and notches, bent by the
// bilinear transform by up to several dB near Nyquist, come within 0.5 dB of the tools' biquads
// everywhere; the cuts and the band pass, whose biquads fall to nothing at Nyquist, only part of
// the way. Below 1 kHz there is nothing to fit.
TEST(CookbookFit, BringsBandsCloseToTheToolsBiquads)
{
    struct Form
    {
        const char* name;
        Band band;
    };
    const Form forms[] = {
        {"PK +5 dB Q 2", {0, kBell, 1, kStereo, true, false, 0, 5.0, 2.0}},
        {"PK -8 dB Q 2.87", {0, kBell, 1, kStereo, true, false, 0, -8.0, 2.87}},
        {"LSC +6 dB Q 0.71", {0, kLowShelf, 1, kStereo, true, false, 0, 6.0, 0.71}},
        {"HSC -6 dB Q 0.71", {0, kHighShelf, 1, kStereo, true, false, 0, -6.0, 0.71}},
        {"LS 6 dB/oct +6 dB", {0, kLowShelf, 0, kStereo, true, false, 0, 6.0, 1.0}},
        {"LP Q 0.707", {0, kHighCut, 1, kStereo, true, false, 0, 0.0, 0.7071067811865476}},
        {"HP Q 1.2", {0, kLowCut, 1, kStereo, true, false, 0, 0.0, 1.2}},
        {"NO Q 5", {0, kNotch, 1, kStereo, true, false, 0, 0.0, 5.0}},
        {"BP Q 1.41", {0, kBandPass, 1, kStereo, true, false, 0, 0.0, 1.41}},
    };
    std::printf("%-20s %7s | %-25s | %-25s\n", "form", "Fc Hz", "44.1 kHz before -> after",
                "48 kHz before -> after");
    for (const auto& form : forms)
        for (double fc : {100.0, 1000.0, 3000.0, 6000.0, 10000.0, 15000.0})
        {
            Band band = form.band;
            band.freq = fc;
            Fit fits[2];
            const double rates[] = {44100.0, 48000.0};
            for (int r = 0; r < 2; ++r)
            {
                SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(fc) + " Hz, " +
                             std::to_string(rates[r]) + " Hz");
                fits[r] = fitToCookbook(band, rates[r]);
                EXPECT_LE(fits[r].after, fits[r].before);
                if (fc < 1000.0)
                {
                    EXPECT_LT(fits[r].before, 0.05);
                }
                const int type = form.band.type;
                if (type == kBell || type == kLowShelf || type == kHighShelf || type == kNotch)
                {
                    EXPECT_LT(fits[r].after, 0.5);
                }
                else if (fits[r].before > 0.05)
                {
                    EXPECT_LT(fits[r].after, 0.7 * fits[r].before);
                }
            }
            std::printf("%-20s %7g | %9.3f -> %9.3f    | %9.3f -> %9.3f\n", form.name, fc, fits[0].before,
                        fits[0].after, fits[1].before, fits[1].after);
        }

    // Shapes the tools have no biquad for are left alone.
    const Band tilt{0, kTilt, 1, kStereo, true, false, 2000.0, 4.0, 1.0};
    const auto fit = fitToCookbook(tilt, 48000.0);
    EXPECT_EQ(fit.band.freq, 2000.0);
    EXPECT_EQ(fit.after, 0.0);
}
