// Installs a log manager whose one listener keeps every narrow record, for the length of one test.
#pragma once

#include <string>
#include <vector>

#include "Log/kvLogManager.h"

namespace KV { namespace kvnTest {

// Acts as listener and as owner of the manager it installs, so narrow records logged meanwhile
// collect in records_. Wide records and plain texts are dropped. The destructor puts the earlier
// manager back.
class kvcLogCapture : public kvcLogListener {
public:
    kvcLogCapture()
    {
        manager_.addLogListener(this);
        previous_ = kvSetLogManager(&manager_);
    }
    ~kvcLogCapture() override
    {
        manager_.removeLogListener(this);
        kvSetLogManager(previous_);
    }
    // The manager knows the listener by its address, so a copy would never be registered.
    kvcLogCapture(const kvcLogCapture&) = delete;
    kvcLogCapture& operator=(const kvcLogCapture&) = delete;

    void writeRecord(const kvcLogRecord& record) override { records_.push_back(record); }
    void writeRecord(const kvcLogRecordWide&) override {}
    void writeText(const std::string&) override {}
    void writeText(const std::wstring&) override {}

    std::vector<kvcLogRecord> records_;

private:
    kvcLogManager manager_;
    kvcLogManager* previous_ = nullptr;
};

} }
