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
        : previousMask(kvLogLevelMask)
    {
        manager.addLogListener(this);
        previousManager = kvSetLogManager(&manager);
        kvLogLevelMask = levelMask;
    }
    ~kvcLogCapture() override
    {
        manager.removeLogListener(this);
        kvSetLogManager(previousManager);
        kvLogLevelMask = previousMask;
    }
    kvcLogCapture(const kvcLogCapture&) = delete;
    kvcLogCapture& operator=(const kvcLogCapture&) = delete;

    void writeRecord(const kvcLogRecord& record) override
    {
        std::lock_guard<std::mutex> guard(lock);
        records.push_back(record);
    }
    void writeRecord(const kvcLogRecordWide& record) override
    {
        std::lock_guard<std::mutex> guard(lock);
        wideRecords.push_back(record);
    }
    void writeText(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(text);
    }
    void writeText(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        wideTexts.push_back(text);
    }

    // The messages of the narrow records, in order.
    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> result;
        for (const kvcLogRecord& record : records)
            result.push_back(record.message);
        return result;
    }
    // True when a narrow record of that level holds the text.
    bool contains(kvLogLevel level, const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const kvcLogRecord& record : records)
            if (record.level == level && record.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    kvcLogManager manager;
    std::vector<kvcLogRecord> records;
    std::vector<kvcLogRecordWide> wideRecords;
    std::vector<std::string> texts;
    std::vector<std::wstring> wideTexts;

private:
    mutable std::mutex lock;
    kvcLogManager* previousManager = nullptr;
    std::uint32_t previousMask;
};

} // namespace kvnTest
} // namespace KV
