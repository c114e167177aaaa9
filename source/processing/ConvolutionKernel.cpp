#include "ConvolutionKernel.h"

#include <algorithm>
#include <cstring>

namespace conv
{
namespace
{
bool isPowerOfTwo(int v) noexcept
{
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

//==============================================================================
int Layout::granularity() const noexcept
{
    int g = head;
    for (const auto& t : tiers)
        g = g > 0 ? std::min(g, t.size) : t.size;
    return std::max(1, g);
}

bool Layout::valid() const noexcept
{
    if (head < 0)
        return false;
    int next = head;
    for (const auto& t : tiers)
    {
        if (!isPowerOfTwo(t.size) || t.count < 1 || t.offset != next || t.offset < t.size)
            return false;
        next = t.end();
    }
    // Every tier's boundaries fall on the internal block's.
    const int g = granularity();
    for (const auto& t : tiers)
        if (t.size % g != 0)
            return false;
    return true;
}

Layout Layout::tiered(int length, const std::vector<int>& sizes, const std::vector<int>& starts)
{
    Layout l;
    if (sizes.empty())
    {
        l.head = length;
        return l;
    }
    auto startOf = [&](size_t i) { return i < starts.size() ? starts[i] : sizes[i]; };
    l.head = std::min(length, startOf(0));
    int offset = l.head;
    for (size_t i = 0; i < sizes.size() && offset < length; ++i)
    {
        const int size = sizes[i];
        const int end = i + 1 < sizes.size() ? std::min(length, startOf(i + 1)) : length;
        if (end <= offset)
            continue;
        Tier t;
        t.size = size;
        t.offset = offset;
        t.count = (end - offset + size - 1) / size;
        l.tiers.push_back(t);
        offset = t.end();
    }
    return l;
}

//==============================================================================
Kernel::Kernel(const Layout& l)
    : layout(l)
{
    for (auto& ch : channels)
    {
        ch.head.assign(static_cast<size_t>(layout.head), 0.0f);
        for (const auto& t : layout.tiers)
        {
            const size_t n = static_cast<size_t>(t.count) * static_cast<size_t>(t.size + 1);
            ch.re.emplace_back(n, 0.0f);
            ch.im.emplace_back(n, 0.0f);
            ch.nonZero.emplace_back(static_cast<size_t>(t.count), 0);
        }
    }
    tierUsed.assign(layout.tiers.size(), 0);
}

std::vector<std::unique_ptr<RealFft>> Kernel::makeFfts(const Layout& layout)
{
    std::vector<std::unique_ptr<RealFft>> ffts;
    for (const auto& t : layout.tiers)
        ffts.push_back(std::make_unique<RealFft>(2 * t.size));
    return ffts;
}

void Kernel::set(const float* left, const float* right, int length,
                 std::vector<std::unique_ptr<RealFft>>& ffts)
{
    delay = -1;
    shared = right == nullptr || right == left ||
             std::memcmp(left, right, sizeof(float) * static_cast<size_t>(length)) == 0;
    length = std::min(length, layout.length());
    std::fill(tierUsed.begin(), tierUsed.end(), 0);
    headUsed = false;

    for (int c = 0; c < (shared ? 1 : 2); ++c)
    {
        const float* h = c == 0 ? left : right;
        auto& ch = channels[c];
        std::fill(ch.head.begin(), ch.head.end(), 0.0f);
        for (int k = 0; k < std::min(length, layout.head); ++k)
        {
            ch.head[static_cast<size_t>(k)] = h[k];
            headUsed = headUsed || h[k] != 0.0f;
        }

        for (size_t t = 0; t < layout.tiers.size(); ++t)
        {
            const auto& tier = layout.tiers[t];
            auto& fft = *ffts[t];
            const int bins = tier.size + 1;
            // The inverse transform is unnormalised: fold its 1 / (2 size) in here.
            const float scale = 1.0f / static_cast<float>(2 * tier.size);
            for (int p = 0; p < tier.count; ++p)
            {
                const int first = tier.offset + p * tier.size;
                const int taps = std::max(0, std::min(tier.size, length - first));
                float* re = ch.re[t].data() + static_cast<size_t>(p * bins);
                float* im = ch.im[t].data() + static_cast<size_t>(p * bins);
                bool any = false;
                for (int k = 0; k < taps; ++k)
                    any = any || h[first + k] != 0.0f;
                ch.nonZero[t][static_cast<size_t>(p)] = any ? 1 : 0;
                if (!any)
                {
                    std::fill(re, re + bins, 0.0f);
                    std::fill(im, im + bins, 0.0f);
                    continue;
                }
                tierUsed[t] = 1;
                float* x = fft.time();
                std::fill(x, x + 2 * tier.size, 0.0f);
                for (int k = 0; k < taps; ++k)
                    x[k] = h[first + k] * scale;
                fft.forward();
                std::copy(fft.re(), fft.re() + bins, re);
                std::copy(fft.im(), fft.im() + bins, im);
            }
        }
    }
}

void Kernel::setDelay(int samples) noexcept
{
    delay = std::max(0, samples);
    shared = true;
    headUsed = false;
    std::fill(tierUsed.begin(), tierUsed.end(), 0);
}

} // namespace conv
