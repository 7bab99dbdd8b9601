// kvcFileItem: one scenario file to process.
#include "packager/kvFileItem.h"

#include "Base/kvStringTools.h"

namespace KV {

bool kvcFileItem::isEncrypted() const
{
    return kvEqualsNoCase(encryption_, "encrypted");
}

bool kvcFileItem::isVariable() const
{
    return kvEqualsNoCase(variable_, "true");
}

} // namespace KV
