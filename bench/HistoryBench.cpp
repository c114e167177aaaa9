// What the undo history costs: one edit recorded (a knob gesture: a snapshot of every parameter
// before and after), one undo applied as host gestures, and the memory of a full history, from
// the growth of the resident set while 16 instances each fill theirs.

#include "PluginProcessor.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

namespace
{
// The history records what the message thread does: this thread is that thread here.
void onMessageThread()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void edit(EqProcessor& p, int i)
{
    // Edits far apart in time never merge: each is a step.
    params::setPlainAsGesture(*p.apvts.getParameter(ids::band(i % 16, "gain")),
                              (float)(i % 40) * 0.5f - 10.0f);
}

void recordOneEdit(benchmark::State& state)
{
    onMessageThread();
    EqProcessor p;
    double now = 0.0;
    p.session.clock = [&now] { return now; };
    int i = 0;
    for (auto _ : state)
    {
        now += 1000.0;
        edit(p, ++i);
    }
}
BENCHMARK(recordOneEdit)->Unit(benchmark::kMicrosecond);

void undoAndRedo(benchmark::State& state)
{
    onMessageThread();
    EqProcessor p;
    double now = 0.0;
    p.session.clock = [&now] { return now; };
    for (int i = 0; i < 300; ++i)
    {
        now += 1000.0;
        edit(p, i);
    }
    for (auto _ : state)
    {
        p.session.undo();
        p.session.redo();
    }
}
BENCHMARK(undoAndRedo)->Unit(benchmark::kMicrosecond);

void fullHistoryMemory(benchmark::State& state)
{
    onMessageThread();
    constexpr int kInstances = 16;
    double perInstance = 0.0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<EqProcessor>> instances;
        for (int k = 0; k < kInstances; ++k)
            instances.push_back(std::make_unique<EqProcessor>());
        std::vector<double> clocks(kInstances, 0.0);
        const long before = residentBytes();
        for (int k = 0; k < kInstances; ++k)
        {
            auto& p = *instances[(size_t)k];
            auto& now = clocks[(size_t)k];
            p.session.clock = [&now] { return now; };
            for (int i = 0; i < 300; ++i) // beyond the limit: the oldest steps go
            {
                now += 1000.0;
                edit(p, i);
            }
        }
        perInstance = (double)(residentBytes() - before) / kInstances;
        state.counters["steps"] = instances.front()->session.historySize();
        for (auto& p : instances)
            p->session.clock = [] { return 0.0; }; // the clocks above go with this scope
    }
    state.counters["bytes_per_instance"] = perInstance;
}
BENCHMARK(fullHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
