// kv-lock-probe <path>: another process trying the file lock the core takes. Prints "locked"
// when it got the lock (released again when it ends), "refused" when another open holds it,
// or "error <code>" when the file cannot be opened.
#include <cstdio>
#include <string>

#include "Base/kvStringConversion.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFileLock.h"

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
        return 2;
    KV::kvnPlatform::kvLockHandle handle;
    if (!KV::kvnPlatform::kvOpenFileForLock(KV::kvWideFromNarrow(arguments[1]), handle)) {
        std::printf("error %d\n", KV::kvnPlatform::kvLastError());
        return 0;
    }
    std::printf(KV::kvnPlatform::kvLockOpenFile(handle) ? "locked\n" : "refused\n");
    KV::kvnPlatform::kvCloseLockHandle(handle);
    return 0;
}
