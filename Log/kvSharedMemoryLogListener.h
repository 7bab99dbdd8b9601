// kvcSharedMemoryLogListener: hands error and critical records to the outside error-watcher
// library "libkvErrorWatcher.so", through its C function kvSetError.
#pragma once

#include <cstdint>
#include <string>

#include "Log/kvLogListener.h"
#include "System/kvSharedLibrary.h"

namespace KV {

// A 16-byte identifier passed by value, laid out as a GUID; always all zero here.
struct kvcErrorWatcherId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

extern "C" {
// level, message, source line, source file, identifier; the result is not read.
typedef void (*kvSetErrorFunction)(std::int32_t level, const char* message, std::int32_t line, const char* sourceFile,
                                   kvcErrorWatcherId id);
}

class kvcSharedMemoryLogListener : public kvcLogListener {
public:
    // Loads the library (beside the executable, else along the system's library paths, never
    // from the current folder) and looks its function up; each failure is warned about.
    kvcSharedMemoryLogListener();

    // True when the error-watcher function was found.
    bool isReady() const { return setError_ != nullptr; }

    // Error and critical records go to the error watcher, others are dropped.
    void writeRecord(const kvcLogRecordWide& record) override;
    void writeText(const std::wstring& text) override;
    void writeRecord(const kvcLogRecord& record) override;
    void writeText(const std::string& text) override;

private:
    kvSetErrorFunction setError_ = nullptr;
    kvcSharedLibrary library_;
};

} // namespace KV
