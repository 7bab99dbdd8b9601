// kvcFileListener: one stamped line per record in the log file, which belongs to the user alone.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "Log/kvLogListener.h"

namespace KV {

class kvcFileListener : public kvcLogListener {
public:
    // Creates the file or truncates it; never follows a link (see isOpen).
    explicit kvcFileListener(const std::wstring& path);
    ~kvcFileListener() override;

    bool isOpen() const { return file_ != nullptr; }

    // "[stamp] [level] [category] message [base name:line]": the stamp with the date and time
    // flags, the level when not 0, the category with its flag when not 0. Wide texts go as UTF-8.
    void writeRecord(const kvcLogRecordWide& record) override;
    void writeText(const std::wstring& text) override;
    void writeRecord(const kvcLogRecord& record) override;
    void writeText(const std::string& text) override;

private:
    void appendHead(std::uint32_t category, kvLogLevel level);
    void appendTail(const std::string& baseName, int line);
    // Writes line_ and flushes; a failed write (a full disk) closes the file for good, so no
    // half line is ever followed by more.
    void writeLine();

    std::FILE* file_;
    // Narrow and wide records meet here from two threads; each line is built and written whole.
    std::mutex outputLock_;
    std::string line_;
};

} // namespace KV
