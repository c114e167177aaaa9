#pragma once

// Counts heap allocations and mutex locks made by the calling thread while a scope is armed. The test binary
// interposes malloc and friends (AllocationCounter.cpp), so operator new, JUCE's HeapBlock
// and plain malloc are all seen.
namespace alloc_count
{
void arm(bool on) noexcept;
long count() noexcept;
// Mutex locks taken by armed threads (blocking ones: a try-lock never waits).
long locks() noexcept;
// False in sanitizer builds, whose runtimes own malloc: nothing is counted there.
bool available() noexcept;

struct Scope
{
    explicit Scope(bool on = true) { arm(on); }
    ~Scope() { arm(false); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};
} // namespace alloc_count
