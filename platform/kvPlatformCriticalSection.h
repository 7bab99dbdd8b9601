// A bare re-entrant lock with explicit initialise and delete, like the platform's critical section.
#pragma once

#include <cstddef>

namespace KV { namespace kvnPlatform {

struct kvCriticalSectionData {
    alignas(16) unsigned char storage[64];
};

void kvInitializeCriticalSection(kvCriticalSectionData& section);
void kvDeleteCriticalSection(kvCriticalSectionData& section);
void kvEnterCriticalSection(kvCriticalSectionData& section);
// True when the calling thread now holds the section (also when it held it already).
bool kvTryEnterCriticalSection(kvCriticalSectionData& section);
void kvLeaveCriticalSection(kvCriticalSectionData& section);

} }
