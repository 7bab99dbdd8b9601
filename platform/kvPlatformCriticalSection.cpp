// The bare re-entrant lock on a recursive pthread mutex kept in the caller's storage.
#include "platform/kvPlatformCriticalSection.h"

#include <new>

#include <pthread.h>

namespace KV { namespace kvnPlatform {

namespace {

// Builds a recursive pthread mutex inside the caller's raw bytes, so the lock needs no allocation
// of its own. The other calls reach that mutex through mutexOf, so initialise must come first and
// delete last, with no thread holding it.
static_assert(sizeof(pthread_mutex_t) <= sizeof(kvCriticalSectionData::storage), "critical section storage too small");
static_assert(alignof(pthread_mutex_t) <= 16, "critical section storage misaligned");

pthread_mutex_t* mutexOf(kvCriticalSectionData& section)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section.storage));
}

}

// The recursive type lets the owning thread enter again without blocking itself. Each successful
// enter or try needs its own leave before another thread gets in.
void kvInitializeCriticalSection(kvCriticalSectionData& section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (section.storage) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void kvDeleteCriticalSection(kvCriticalSectionData& section) { pthread_mutex_destroy(mutexOf(section)); }

void kvEnterCriticalSection(kvCriticalSectionData& section) { pthread_mutex_lock(mutexOf(section)); }

bool kvTryEnterCriticalSection(kvCriticalSectionData& section)
{
    return pthread_mutex_trylock(mutexOf(section)) == 0;
}

void kvLeaveCriticalSection(kvCriticalSectionData& section) { pthread_mutex_unlock(mutexOf(section)); }

} }
