// The linear-phase machinery on the audio thread allocates nothing: FFTW's transforms as
// planned, the partitioned convolution at any block size and across kernel hand-overs, and the
// runtime while another thread publishes new responses (cross-faded or immediate), resets and
// fresh starts included.

#include "../NoiseTesting.h"
#include "AllocationCounter.h"
#include "processing/LinearPhase.h"
#include "processing/LinearPhaseRuntime.h"
#include "processing/PartitionedConvolution.h"
#include "processing/RealFft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{
using noise_testing::noise;

eq::BandParams bell(double freq, double gain, int place)
{
    eq::BandParams b;
    b.used = true;
    b.freq = freq;
    b.gain = gain;
    b.q = 1.0;
    b.place = place;
    return b;
}
} // namespace

TEST(ConvolutionRealtime, TransformsAllocateNothing)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";
    for (int size = 16; size <= 65536; size *= 2)
    {
        RealFft fft(size);
        const auto x = noise(static_cast<size_t>(size), 1);
        std::copy(x.begin(), x.end(), fft.time());
        const long before = alloc_count::count();
        {
            alloc_count::Scope counting;
            for (int i = 0; i < 3; ++i)
            {
                fft.forward();
                fft.inverse();
            }
        }
        EXPECT_EQ(alloc_count::count() - before, 0) << size;
        // Three unnormalised round trips scale by size^3: the transforms ran.
        const double scale = static_cast<double>(size) * size * size;
        EXPECT_NEAR(fft.time()[5] / scale, x[5], 1e-3) << size;
    }
}

TEST(ConvolutionRealtime, ConvolverAllocatesNothingAtAnyBlockSizeNorAcrossHandOvers)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";
    const auto layout = conv::Layout::tiered(12288, {32, 256, 2048});
    auto ffts = conv::Kernel::makeFfts(layout);
    const auto h1 = noise(12288, 2), h2 = noise(8192, 3);
    conv::Kernel k1(layout), k2(layout), delay(layout);
    k1.set(h1.data(), nullptr, 12288, ffts);
    k2.set(h2.data(), h1.data(), 8192, ffts);
    delay.setDelay(8192);
    conv::Convolver c;
    c.prepare(layout, 8192);
    c.setActive(&delay);

    const auto in = noise(8192, 4);
    std::vector<float> a(8192), b(8192), outL(8192), outR(8192);
    const float* src[2] = {in.data(), in.data()};
    float* outA[2] = {outL.data(), outR.data()};
    float* outB[2] = {a.data(), b.data()};
    const conv::Kernel* sequence[] = {&k1, &k2, &delay, &k1};
    long allocations = 0;
    int step = 0;
    for (const int block : {1, 7, 32, 64, 333, 512, 4096, 8192})
    {
        for (int i = 0; i < 12; ++i)
        {
            const long before = alloc_count::count();
            {
                alloc_count::Scope counting;
                if (i == 2)
                    c.beginIncoming(sequence[step++ % 4]);
                if (i == 9 && c.incoming() != nullptr)
                    c.promote();
                c.process(src, outA, outB, std::min(block, 8192));
                if (i == 11)
                    c.reset();
            }
            allocations += alloc_count::count() - before;
        }
    }
    EXPECT_EQ(allocations, 0);
}

// The runtime on this thread as the audio thread, a second thread publishing response sets as
// fast as it can build them: sets with and without a mid/side stage, some immediate.
TEST(ConvolutionRealtime, RuntimeAllocatesNothingWhileResponsesArrive)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";
    const int n = 8192;
    const double rate = 48000;
    LinearPhaseRuntime rt;
    rt.prepare(n, rate);

    const std::vector<eq::BandParams> variants[] = {
        {bell(100, 3, 0), bell(1000, -3, 0)},
        {bell(100, 6, 0), bell(3000, -3, 3)},
        {bell(200, -4, 4), bell(5000, 2, 1)},
        {bell(800, 5, 0), bell(8000, 2, 2)},
    };
    std::vector<linear_phase::Responses> sets;
    for (const auto& v : variants)
        sets.push_back(
            linear_phase::impulseResponses(linear_phase::magnitudes(v.data(), 2, 1.0, rate, n), n));
    ASSERT_TRUE(sets[0].midSideIdentity);
    ASSERT_FALSE(sets[1].midSideIdentity);

    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread publisher(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                const auto& s = sets[static_cast<size_t>(i) % sets.size()];
                if (rt.publish(s.left.data(), s.right.data(), s.mid.data(), s.side.data(), n,
                               s.midSideIdentity, i % 7 == 6))
                    published.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    const auto in = noise(4096, 5);
    std::vector<float> wetL(4096), wetR(4096), dryL(4096), dryR(4096);
    long allocations = 0;
    const int blocks[] = {64, 512, 1, 4096, 37, 256};
    // Runs until enough sets have been published and taken, however slow the machine is (the
    // bound only keeps a broken hand-over from hanging the run).
    constexpr int kWanted = 30;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; (published.load() < kWanted || rt.setsTaken() < kWanted / 3) &&
                    std::chrono::steady_clock::now() < bound;
         ++i)
    {
        const int b = blocks[i % 6];
        std::copy(in.begin(), in.begin() + b, wetL.begin());
        std::copy(in.begin(), in.begin() + b, wetR.begin());
        const long before = alloc_count::count();
        {
            alloc_count::Scope counting;
            rt.process(wetL.data(), wetR.data(), dryL.data(), dryR.data(), b);
            if (i % 500 == 499)
                rt.reset();
            if (i % 1700 == 1699)
                rt.startFresh();
        }
        allocations += alloc_count::count() - before;
    }
    stop.store(true);
    publisher.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(published.load(), kWanted);
    EXPECT_GE(rt.setsTaken(), kWanted / 3); // hand-overs really happened while counting
}
