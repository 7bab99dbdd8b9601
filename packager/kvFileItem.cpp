// kvcFileItem: one scenario file to process.
#include "packager/kvFileItem.h"

#include "Base/kvStringTools.h"

namespace KV {

bool kvEqualsNoCase(const std::string& first, const std::string& second)
{
    if (first.size() != second.size())
        return false;
    std::string firstUpper = first;
    std::string secondUpper = second;
    kvToUpper(firstUpper);
    kvToUpper(secondUpper);
    return firstUpper == secondUpper;
}

bool kvcFileItem::isEncrypted() const
{
    return kvEqualsNoCase(encryption, "encrypted");
}

bool kvcFileItem::isVariable() const
{
    return kvEqualsNoCase(variable, "true");
}

} // namespace KV
