// The wall clock in local time.
#pragma once

#include <ctime>

namespace KV { namespace kvnPlatform {

// The current local time (thread-safe); false when the clock or the time zone cannot give it.
bool kvCurrentLocalTime(std::tm& localTime);

} }
