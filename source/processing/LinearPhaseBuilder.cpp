#include "LinearPhaseBuilder.h"

#include "LinearPhaseRuntime.h"

#include <pthread.h>

namespace linear_phase
{
BuilderThread::BuilderThread(const Controls& c, const std::atomic<double>& fs, const std::atomic<int>& n,
                             LinearPhaseRuntime& r)
    : controls(c)
    , sampleRate(fs)
    , firLength(n)
    , runtime(r)
{
}

BuilderThread::~BuilderThread()
{
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
        exiting = true;
    }
    wakeUp.notify_all();
    if (thread.joinable())
        thread.join();
}

void BuilderThread::start()
{
    thread = std::thread([this] { run(); });
}

void BuilderThread::request()
{
    dirty.store(true);
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
        woken = true;
    }
    wakeUp.notify_all();
}

void BuilderThread::run()
{
    pthread_setname_np(pthread_self(), "TIRU2 EQ linph"); // at most 15 characters
    liveThreads.fetch_add(1);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(wakeLock);
            wakeUp.wait_for(lock, std::chrono::milliseconds(40), [this] { return woken || exiting; });
            woken = false;
            if (exiting)
                break;
        }
        if (housekeeping)
            housekeeping();
        // Nothing to build in zero-latency mode (a pending request stays), nor while the audio
        // thread builds for itself.
        if (!controls.linearPhase() || notRealtime.load(std::memory_order_relaxed))
            continue;
        buildIfNeeded(false);
    }
    liveThreads.fetch_sub(1);
}

bool BuilderThread::buildIfNeeded(bool immediate, bool force)
{
    const std::lock_guard<std::mutex> lock(buildLock);

    eq::BandParams bands[Controls::kNumBands];
    for (int b = 0; b < Controls::kNumBands; ++b)
        controls.readBand(b, bands[b]);
    const double scale = controls.gainScale();
    const double fs = sampleRate.load();
    const int n = firLength.load();

    if (!force && !dirty.load() && !work.changed(bands, Controls::kNumBands, scale, fs, n))
        return false;
    dirty.store(false);

    building.store(true);
    const bool published = work.build(bands, Controls::kNumBands, scale, fs, n, true, runtime, immediate);
    building.store(false);
    if (published)
        built.fetch_add(1);
    return published;
}
} // namespace linear_phase
