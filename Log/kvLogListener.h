// kvcLogListener: what the log manager hands its records and raw text lines to. Listeners run
// under the manager's lock of the call's width; a narrow and a wide call may arrive at once.
#pragma once

#include <cstdint>
#include <string>

#include "Log/kvLogRecord.h"

namespace KV {

// Bits of a listener's flags; only the file listener reads them.
constexpr std::uint32_t kvLogListenerStampDate = 0x2;
constexpr std::uint32_t kvLogListenerStampTime = 0x4;
constexpr std::uint32_t kvLogListenerShowCategory = 0x8;

class kvcLogListener {
public:
    kvcLogListener() = default;
    virtual ~kvcLogListener();
    kvcLogListener(const kvcLogListener&) = delete;
    kvcLogListener& operator=(const kvcLogListener&) = delete;

    // Called by the manager when it unregisters the listener.
    virtual void onRemove();
    // A raw text line of a named category; by default the plain text line.
    virtual void writeCategoryText(std::uint32_t category, const std::wstring& text);
    virtual void writeRecord(const kvcLogRecordWide& record) = 0;
    virtual void writeText(const std::wstring& text) = 0;
    virtual void writeCategoryText(std::uint32_t category, const std::string& text);
    virtual void writeRecord(const kvcLogRecord& record) = 0;
    virtual void writeText(const std::string& text) = 0;

    std::uint32_t getFlags() const { return flags_; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }

protected:
    std::uint32_t flags_ = 0;
};

// The part of a source-file name after its last separator (either kind); the whole name without one.
std::string kvLogSourceBaseName(const std::string& sourceFile);
std::wstring kvLogSourceBaseName(const std::wstring& sourceFile);

} // namespace KV
