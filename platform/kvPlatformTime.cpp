// Local time on POSIX: time() and localtime_r().
#include "platform/kvPlatformTime.h"

#include <time.h>

namespace KV { namespace kvnPlatform {

bool kvCurrentLocalTime(std::tm& localTime)
{
    const time_t now = time(nullptr);
    return now != static_cast<time_t>(-1) && localtime_r(&now, &localTime) != nullptr;
}

} }
