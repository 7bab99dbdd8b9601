// A replaceable function for the places where tests stand in for the system (debugger output,
// message box, version blocks). Replacing and reading it are safe from any thread.
#pragma once

#include <mutex>
#include <utility>

namespace KV { namespace kvnPlatform {

template <typename Function>
class kvcSeam {
public:
    // Installs the function (an empty one restores the default) and returns the previous one.
    Function replace(Function function)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Function previous = std::move(function_);
        function_ = std::move(function);
        return previous;
    }

    // A copy, so that a call through it runs without the lock held.
    Function current() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return function_;
    }

private:
    mutable std::mutex mutex_;
    Function function_;
};

} }
