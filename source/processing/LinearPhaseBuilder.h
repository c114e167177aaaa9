#pragma once

#include "Controls.h"
#include "LinearPhase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class LinearPhaseRuntime;

namespace linear_phase
{
// Builds the linear-phase impulse responses off the audio thread. It polls the parameters every
// 40 ms (or at once when woken) and rebuilds only when a band's static settings, the gain scale,
// the sample rate or the length changed, or when asked to; the responses go to the runtime's
// hand-over. Each round also runs `housekeeping` (work that must leave the audio thread, such as
// telling the host of a new latency).
//
// A render that is not in real time builds on the audio thread instead, at the block where a
// change happens (buildIfNeeded), so where a change lands never depends on how fast the machine
// runs; the thread leaves building alone meanwhile.
class BuilderThread
{
public:
    BuilderThread(const Controls& controls, const std::atomic<double>& sampleRate,
                  const std::atomic<int>& firLength, LinearPhaseRuntime& runtime);
    ~BuilderThread(); // stops the thread

    // Set before start().
    std::function<void()> housekeeping;
    void start();

    // Asks for a build even if nothing changed, and wakes the thread. Not for the audio thread.
    void request();
    // The same from the audio thread: a flag the thread sees at its next poll, no lock, no call.
    void requestFromAudioThread() noexcept { dirty.store(true, std::memory_order_release); }

    // Snapshots the settings and, when they differ from the last build, a build was asked for or
    // `force` is set, builds and publishes; `immediate` asks the runtime to take the set at once.
    // Any thread, one build at a time (the others wait: not for a real-time audio thread). True
    // when published.
    bool buildIfNeeded(bool immediate, bool force = false);

    // Set by the audio path every block: while true the thread does not build.
    void setOffline(bool offline) noexcept { notRealtime.store(offline, std::memory_order_relaxed); }

    int builds() const noexcept { return built.load(); }
    bool isBuilding() const noexcept { return building.load(); }
    // Builder threads alive in this process, whatever instance they belong to.
    static int live() noexcept { return liveThreads.load(); }

private:
    void run();

    const Controls& controls;
    const std::atomic<double>& sampleRate;
    const std::atomic<int>& firLength;
    LinearPhaseRuntime& runtime;

    std::mutex buildLock;
    ResponseBuilder work;
    std::atomic<bool> dirty{true};
    std::atomic<bool> notRealtime{false};
    std::atomic<int> built{0};
    std::atomic<bool> building{false};

    std::mutex wakeLock;
    std::condition_variable wakeUp;
    bool woken = false;
    bool exiting = false;
    std::thread thread;

    static inline std::atomic<int> liveThreads{0};
};
} // namespace linear_phase
