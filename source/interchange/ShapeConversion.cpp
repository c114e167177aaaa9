#include "ShapeConversion.h"

#include <cmath>
#include <limits>

namespace peq
{

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kLn2 = 0.6931471805599453;
} // namespace

double qFromOctaves(double bw) noexcept
{
    return 1.0 / (2.0 * std::sinh(kLn2 / 2.0 * bw));
}

double octavesFromQ(double q) noexcept
{
    return 2.0 / kLn2 * std::asinh(1.0 / (2.0 * q));
}

double shelfQFromSlope(double slopeDbPerOct, double gainDb) noexcept
{
    const double S = slopeDbPerOct / 12.0;
    const double A = std::pow(10.0, gainDb / 40.0);
    const double inverseSquare = (A + 1.0 / A) * (1.0 / S - 1.0) + 2.0;
    if (!(S > 0.0) || !(inverseSquare > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    return 1.0 / std::sqrt(inverseSquare);
}

namespace
{
double cornerFactor(double gainDb, bool firstOrder) noexcept
{
    return std::pow(10.0, std::abs(gainDb) / (firstOrder ? 40.0 : 80.0));
}
} // namespace

double shelfCentreFromCorner(double corner, double gainDb, bool firstOrder, bool lowShelf) noexcept
{
    const double k = cornerFactor(gainDb, firstOrder);
    return lowShelf ? corner * k : corner / k;
}

double shelfCornerFromCentre(double centre, double gainDb, bool firstOrder, bool lowShelf) noexcept
{
    const double k = cornerFactor(gainDb, firstOrder);
    return lowShelf ? centre / k : centre * k;
}

double butterworthQ(int n, int k) noexcept
{
    return 1.0 / (2.0 * std::sin((2 * k + 1) * kPi / (2.0 * n)));
}

} // namespace peq
