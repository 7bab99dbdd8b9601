// The classic locale per thread through uselocale, which leaves the process locale and other
// threads alone.
#include "platform/kvPlatformLocale.h"

#include <locale.h>

namespace KV { namespace kvnPlatform {

namespace {

// Made once; never freed, since a scope may still use it while the process ends.
locale_t classicLocale()
{
    static const locale_t theClassicLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return theClassicLocale;
}

} // namespace

kvcClassicLocaleScope::kvcClassicLocaleScope()
{
    const locale_t classic = classicLocale();
    // Without a classic locale object (no memory at the first use) the thread keeps its own.
    if (classic != static_cast<locale_t>(nullptr))
        previous_ = uselocale(classic);
}

kvcClassicLocaleScope::~kvcClassicLocaleScope()
{
    if (previous_ != nullptr)
        uselocale(static_cast<locale_t>(previous_));
}

} }
