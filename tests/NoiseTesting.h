// White noise for tests: n samples, uniform in [-1, 1), the same for the same seed.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace noise_testing
{
inline std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}
} // namespace noise_testing
