// Test helper: installs a log manager with one listener that keeps every record in memory, for
// checking log lines. While a capture lives its manager is the process-wide one; the previous
// manager and level mask come back when it goes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Log/kvLog.h"
#include "Log/kvLogListener.h"
#include "Log/kvLogManager.h"

namespace KV {
namespace kvnTest {

class kvcLogCapture : public kvcLogListener {
public:
    explicit kvcLogCapture(std::uint32_t levelMask = kvLogLevelMaskInitial)
        : previousMask_(kvLogLevelMask)
    {
        manager_.addLogListener(this);
        previousManager_ = kvSetLogManager(&manager_);
        kvLogLevelMask = levelMask;
    }
    ~kvcLogCapture() override
    {
        manager_.removeLogListener(this);
        kvSetLogManager(previousManager_);
        kvLogLevelMask = previousMask_;
    }
    kvcLogCapture(const kvcLogCapture&) = delete;
    kvcLogCapture& operator=(const kvcLogCapture&) = delete;

    void writeRecord(const kvcLogRecord& record) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        records_.push_back(record);
    }
    void writeRecord(const kvcLogRecordWide& record) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        wideRecords_.push_back(record);
    }
    void writeText(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        texts_.push_back(text);
    }
    void writeText(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        wideTexts_.push_back(text);
    }

    // The messages of the narrow records, in order.
    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> result;
        for (const kvcLogRecord& record : records_)
            result.push_back(record.message);
        return result;
    }
    // True when a narrow record of that level holds the text.
    bool contains(kvLogLevel level, const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const kvcLogRecord& record : records_)
            if (record.level == level && record.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    kvcLogManager manager_;
    std::vector<kvcLogRecord> records_;
    std::vector<kvcLogRecordWide> wideRecords_;
    std::vector<std::string> texts_;
    std::vector<std::wstring> wideTexts_;

private:
    mutable std::mutex lock_;
    kvcLogManager* previousManager_ = nullptr;
    std::uint32_t previousMask_;
};

} // namespace kvnTest
} // namespace KV
