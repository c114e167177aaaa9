#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
}

namespace
{
thread_local bool armed = false;
std::atomic<long> allocations{0};

inline void note() noexcept
{
    if (armed)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace alloc_count
{
void arm(bool on) noexcept
{
    armed = on;
}

long count() noexcept
{
    return allocations.load();
}

bool available() noexcept
{
#if TIRU2_NO_MALLOC_HOOK
    return false;
#else
    return true;
#endif
}
} // namespace alloc_count

#if !TIRU2_NO_MALLOC_HOOK

extern "C"
{
    void* malloc(std::size_t size)
    {
        note();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t n, std::size_t size)
    {
        note();
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        note();
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        note();
        *out = __libc_memalign(alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

// Mutex locks taken by an armed thread: std::mutex, juce::CriticalSection and
// juce::WaitableEvent all come here. The real function is glibc's own entry under its other name.
#if !TIRU2_NO_MALLOC_HOOK
#include <pthread.h>

extern "C" int tiru2RealMutexLock(pthread_mutex_t*);
__asm__(".symver tiru2RealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
std::atomic<long> mutexLocks{0};
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    if (armed)
        mutexLocks.fetch_add(1, std::memory_order_relaxed);
    return tiru2RealMutexLock(m);
}

namespace alloc_count
{
long locks() noexcept
{
    return mutexLocks.load();
}
} // namespace alloc_count
#else
namespace alloc_count
{
long locks() noexcept
{
    return 0;
}
} // namespace alloc_count
#endif
