// kvcOutputDebugLogListener: one formatted line per record on the debugger output.
#pragma once

#include <string>

#include "Log/kvLogListener.h"

namespace KV {

class kvcOutputDebugLogListener : public kvcLogListener {
public:
    // "file(line) : message", with "[level] " before the message when the record has a level and
    // "[level] [category] " when it also has a category.
    void writeRecord(const kvcLogRecordWide& record) override;
    void writeText(const std::wstring& text) override;
    void writeRecord(const kvcLogRecord& record) override;
    void writeText(const std::string& text) override;

private:
    // Reused for every record; each width has its own, under the manager's lock of that width.
    std::string narrowLine_;
    std::wstring wideLine_;
};

} // namespace KV
