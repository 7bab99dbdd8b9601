// What every decrypt with a header check must keep to, whatever the input.
#pragma once

#include <cstdlib>
#include <string>

// Output starts as kvDecryptUntouched. A decrypt succeeds only behind a header that passes; one that fails
// after the header passed leaves the output empty; one whose header fails never touches it.
constexpr const char* kvDecryptUntouched = "before";

inline void kvCheckDecryptOutcome(bool headerPasses, bool decrypted, const std::string& output)
{
    if (decrypted && !headerPasses)
        std::abort();
    if (!decrypted && headerPasses && !output.empty())
        std::abort();
    if (!headerPasses && output != kvDecryptUntouched)
        std::abort();
}
