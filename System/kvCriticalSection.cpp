// kvcCriticalSection on the platform's re-entrant lock.
#include "System/kvCriticalSection.h"

namespace KV {

// Each method forwards to the platform's lock through sectionPointer_, which the constructor aims
// at the object's own section_ before initialising it.
kvcCriticalSection::kvcCriticalSection() : sectionPointer_(&section_)
{
    kvnPlatform::kvInitializeCriticalSection(*sectionPointer_);
}

// The destructor leaves the section alone, so the owner calls this once no thread holds it or will
// enter again.
void kvcCriticalSection::destroy() { kvnPlatform::kvDeleteCriticalSection(*sectionPointer_); }

void kvcCriticalSection::enter() { kvnPlatform::kvEnterCriticalSection(*sectionPointer_); }

bool kvcCriticalSection::tryEnter() { return kvnPlatform::kvTryEnterCriticalSection(*sectionPointer_); }

// Every enter() or successful tryEnter() needs its own leave() on the same thread.
void kvcCriticalSection::leave() { kvnPlatform::kvLeaveCriticalSection(*sectionPointer_); }

void kvInitializeCriticalSection(kvnPlatform::kvCriticalSectionData& section)
{
    kvnPlatform::kvInitializeCriticalSection(section);
}

void kvDeleteCriticalSection(kvnPlatform::kvCriticalSectionData& section)
{
    kvnPlatform::kvDeleteCriticalSection(section);
}

}
