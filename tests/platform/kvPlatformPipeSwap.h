// A file swapped for a named pipe without a writer right before the platform opens it, as a rename by
// another process could do after a reader has checked the path; and a watchdog, so that a reader that
// would wait on the pipe fails its test instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformPath.h"

namespace KV { namespace kvnTest {

// While it lives, the first open of the file finds a named pipe in its place.
class kvcPipeSwap {
public:
    explicit kvcPipeSwap(const std::filesystem::path& file)
        : file_(file)
        , pipe_(file.parent_path() / ("pipe-for-" + file.filename().string()))
    {
        made_ = std::system(("mkfifo '" + pipe_.string() + "'").c_str()) == 0;
        previous_ = kvnPlatform::kvSetBeforeOpenFunction([this](const std::wstring& path) { swapAt(path); });
    }

    ~kvcPipeSwap() { kvnPlatform::kvSetBeforeOpenFunction(previous_); }

    kvcPipeSwap(const kvcPipeSwap&) = delete;
    kvcPipeSwap& operator=(const kvcPipeSwap&) = delete;

    bool ready() const { return made_; }
    bool swapped() const { return swapped_; }

private:
    void swapAt(const std::wstring& path)
    {
        std::error_code ignored;
        if (swapped_ || !std::filesystem::equivalent(kvnPlatform::kvNativePath(path), file_, ignored))
            return;
        std::filesystem::rename(pipe_, file_, ignored);
        swapped_ = !ignored;
    }

    std::filesystem::path file_;
    std::filesystem::path pipe_;
    bool made_ = false;
    std::atomic<bool> swapped_{false};
    kvnPlatform::kvBeforeOpenFunction previous_;
};

// Runs the call on a thread of its own; true when it ends within a time no open or small read comes
// near. A call still waiting then is released by an open of the pipe for reading and writing, which
// never waits itself and counts as the writer the call waits for.
inline bool kvEndsWithoutWaiting(const std::function<void()>& call, const std::filesystem::path& pipe)
{
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    std::thread runner([&call, &ended]() {
        call();
        ended.set_value();
    });
    const bool prompt = end.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!prompt)
        std::fstream release(pipe, std::ios::in | std::ios::out | std::ios::binary);
    runner.join();
    return prompt;
}

// Runs the call with the file (which must exist) swapped for a pipe at its first open; a success
// when the swap happened and the call ended without waiting on the pipe.
inline ::testing::AssertionResult kvEndsWithoutWaitingOnASwappedPipe(const std::filesystem::path& file,
                                                                     const std::function<void()>& call)
{
    kvcPipeSwap swap(file);
    if (!swap.ready())
        return ::testing::AssertionFailure() << "no named pipe could be made beside " << file;
    if (!kvEndsWithoutWaiting(call, file))
        return ::testing::AssertionFailure() << "the call waited on the pipe at " << file;
    if (!swap.swapped())
        return ::testing::AssertionFailure() << "the call never opened " << file;
    return ::testing::AssertionSuccess();
}

} }
