// KV_ADDRESS_SANITIZER is defined in a build under AddressSanitizer, whose shadow memory cannot live under
// an address-space limit and counts against a memory cgroup's.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER 1
#endif
#endif
