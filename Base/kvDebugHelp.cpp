// Debug help over the platform's function table.
#include "Base/kvDebugHelp.h"

#include "Base/kvFormat.h"

namespace KV {

namespace {

// The file-name part of a path, after its last separator of either kind.
std::string fileNamePart(const std::string& path)
{
    // Both separators count: "a/b\c.cpp" gives "c.cpp". A path without one is returned whole.
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

} // namespace

kvcDebugHelp::kvcDebugHelp(kvDebugHelpSource source)
    : source_(source)
{
}

kvcDebugHelp::~kvcDebugHelp()
{
    unloadDebugHelp();
}

int kvcDebugHelp::loadDebugHelp(bool searchPath)
{
    (void)searchPath;
    if (loaded_)
        return 0;
    // The source fills a local table, so a source that fails leaves functions_ as it was.
    kvnPlatform::kvDebugHelpFunctions found;
    if (source_ == nullptr || !source_(found))
        return -2;
    functions_ = found;
    loaded_ = true;
    const bool complete = functions_.openSymbols != nullptr && functions_.closeSymbols != nullptr &&
        functions_.walkStack != nullptr && functions_.symbolFromAddress != nullptr &&
        functions_.lineFromAddress != nullptr && functions_.moduleFromAddress != nullptr;
    return complete ? 0 : -1;
}

void kvcDebugHelp::unloadDebugHelp()
{
    // The session has to be closed before the table is emptied, since closeSymbols is itself one
    // of the slots. Clearing session_ makes a repeated call, such as the destructor's, skip this
    // step.
    if (session_ != nullptr && functions_.closeSymbols != nullptr)
        functions_.closeSymbols(session_);
    session_ = nullptr;
    functions_ = kvnPlatform::kvDebugHelpFunctions();
    loaded_ = false;
}

int kvcDebugHelp::initDebugHelp()
{
    int result = loadDebugHelp(false);
    if (result != 0) {
        // After -1 the table counts as loaded, and loadDebugHelp would answer 0 without asking the
        // source again. Unloading first makes the second attempt a real one.
        unloadDebugHelp();
        result = loadDebugHelp(true);
        if (result != 0)
            return result;
    }
    // A session that is already open is kept, so repeated calls do not open a second one.
    if (session_ == nullptr)
        session_ = functions_.openSymbols();
    if (session_ == nullptr) {
        unloadDebugHelp();
        return -2;
    }
    return 0;
}

// Inlining would remove this function's own frame, and the fixed skip of one address below would
// then drop the caller's.
__attribute__((noinline)) int kvcDebugHelp::captureStackTrace(kvcStackTrace& trace, int framesToSkip)
{
    if (functions_.walkStack == nullptr)
        return 0;
    // This function's own return address comes first; the caller's follows.
    constexpr int ownFrames = 1;
    // One slot more than maxFrames, so the full 128 addresses remain after the own one is dropped.
    std::uint64_t addresses[maxFrames + ownFrames];
    const int count = functions_.walkStack(addresses, maxFrames + ownFrames);
    // With framesToSkip 2 the copy starts at index 3. A negative value counts as 0, one beyond the
    // walk adds nothing, and addresses are appended to what trace already holds.
    for (int index = ownFrames + (framesToSkip > 0 ? framesToSkip : 0); index < count; ++index)
        trace.push_back(addresses[index]);
    return 0;
}

int kvcDebugHelp::resolveStackFrame(kvcStackFrameInfo& info, std::uint64_t address)
{
    std::string symbol;
    std::uint64_t displacement = 0;
    // The symbol goes into locals first, which keeps info untouched on failure.
    if (session_ == nullptr || functions_.symbolFromAddress == nullptr ||
        !functions_.symbolFromAddress(session_, address, symbol, displacement))
        return -2;
    info.symbol = symbol;
    info.displacement = displacement;
    std::string sourceFile;
    int line = 0;
    if (functions_.lineFromAddress != nullptr && functions_.lineFromAddress(session_, address, sourceFile, line)) {
        info.line = line;
        info.sourceFile = fileNamePart(sourceFile);
    } else {
        info.line = -1;
    }
    std::string module;
    if (functions_.moduleFromAddress != nullptr && functions_.moduleFromAddress(session_, address, module))
        info.module = fileNamePart(module);
    return 0;
}

void kvcDebugHelp::formatStackFrame(std::uint64_t address, std::string& text)
{
    char number[50];
    // Eight digits are a minimum: 0x1F prints as 0x0000001F, while a longer address keeps its
    // further digits.
    kvSprintf(number, sizeof(number), "0x%08I64X", static_cast<unsigned long long>(address));
    text += number;
    kvcStackFrameInfo info;
    if (resolveStackFrame(info, address) != 0) {
        text += " - Unknown";
        return;
    }
    kvSprintf(number, sizeof(number), "0x%I64x", static_cast<unsigned long long>(info.displacement));
    text += " - " + info.module + ", " + info.symbol + " + " + number;
    if (info.line == -1)
        return;
    kvSprintf(number, sizeof(number), "%d", info.line);
    text += " : " + info.sourceFile + "(" + number + ")";
}

} // namespace KV
