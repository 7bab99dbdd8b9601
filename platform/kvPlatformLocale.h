// The classic ("C") rules for number texts on the calling thread, whatever the process locale.
#pragma once

namespace KV { namespace kvnPlatform {

// While it lives, the C library's number formatting and reading on this thread (printf, scanf,
// strtod) use the classic locale: a "." decimal point and no grouping. The thread's own locale
// comes back when it goes. Scopes nest.
class kvcClassicLocaleScope {
public:
    kvcClassicLocaleScope();
    ~kvcClassicLocaleScope();
    kvcClassicLocaleScope(const kvcClassicLocaleScope&) = delete;
    kvcClassicLocaleScope& operator=(const kvcClassicLocaleScope&) = delete;

private:
    void* previous_ = nullptr;    // the thread's locale before the scope; null when none was set
};

} }
