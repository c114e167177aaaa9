#pragma once

// Counts heap allocations made by the calling thread while a scope is armed. The test binary
// interposes malloc and friends (AllocationCounter.cpp), so operator new, JUCE's HeapBlock
// and plain malloc are all seen.
namespace alloc_count
{
void arm(bool on) noexcept;
long count() noexcept;

struct Scope
{
    Scope() { arm(true); }
    ~Scope() { arm(false); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};
} // namespace alloc_count
