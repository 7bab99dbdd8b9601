// kvcCriticalSection: the core's re-entrant lock, initialised on construction and deleted on request.
#pragma once

#include "platform/kvPlatformCriticalSection.h"

namespace KV {

class kvcCriticalSection {
public:
    kvcCriticalSection();
    // Does not delete the section: its owner calls destroy().
    ~kvcCriticalSection() = default;

    // A copy would share the original's section through the pointer.
    kvcCriticalSection(const kvcCriticalSection&) = delete;
    kvcCriticalSection& operator=(const kvcCriticalSection&) = delete;

    void destroy();
    void enter();
    // True when the calling thread now holds the section; false without waiting when another does.
    bool tryEnter();
    void leave();

private:
    kvnPlatform::kvCriticalSectionData section_;
    kvnPlatform::kvCriticalSectionData* sectionPointer_;
};

// Holds a section from construction to destruction, also when an exception passes through.
class kvcCriticalSectionScope {
public:
    explicit kvcCriticalSectionScope(kvcCriticalSection& section)
        : section_(section)
    {
        section_.enter();
    }
    ~kvcCriticalSectionScope() { section_.leave(); }
    kvcCriticalSectionScope(const kvcCriticalSectionScope&) = delete;
    kvcCriticalSectionScope& operator=(const kvcCriticalSectionScope&) = delete;

private:
    kvcCriticalSection& section_;
};

// A bare section, for owners that keep one outside the class.
void kvInitializeCriticalSection(kvnPlatform::kvCriticalSectionData& section);
void kvDeleteCriticalSection(kvnPlatform::kvCriticalSectionData& section);

}
