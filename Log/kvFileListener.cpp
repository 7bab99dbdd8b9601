// The file listener: the log file's line layout.
#include "Log/kvFileListener.h"

#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"
#include "Log/kvLogManager.h"
#include "platform/kvPlatformPrivateFile.h"
#include "platform/kvPlatformTime.h"

namespace KV {

// Lays out log records as lines in a file that stays open until the listener dies or a write
// fails. Each record is built in the shared line_ under the lock: appendHead starts it, the
// message follows, appendTail ends it and writeLine sends it. appendHead must come first because
// it clears what the previous line left. A null file_ turns every write into a no-op.
kvcFileListener::kvcFileListener(const std::wstring& path)
    : file_(kvnPlatform::kvOpenPrivateFileForWriting(path))
{
}

kvcFileListener::~kvcFileListener()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void kvcFileListener::appendHead(std::uint32_t category, kvLogLevel level)
{
    line_.clear();
    const bool withDate = (flags_ & kvLogListenerStampDate) != 0;
    const bool withTime = (flags_ & kvLogListenerStampTime) != 0;
    std::tm now;
    // The clock is read only when a stamp flag is set; if that read fails, the line goes out
    // without a stamp.
    if ((withDate || withTime) && kvnPlatform::kvCurrentLocalTime(now)) {
        char stamp[64];
        int length;
        // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01. The time
        // alone leaves out the seconds: "[09:07]".
        if (withDate && withTime)
            length = kvSprintf(stamp, sizeof stamp, "[%d/%02d/%02d-%02d:%02d:%02d]", now.tm_year + 1900, now.tm_mon + 1,
                               now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
        else if (withDate)
            length = kvSprintf(stamp, sizeof stamp, "[%d/%02d/%02d]", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
        else
            length = kvSprintf(stamp, sizeof stamp, "[%02d:%02d]", now.tm_hour, now.tm_min);
        if (length > 0)
            line_.append(stamp, static_cast<std::size_t>(length)).push_back(' ');
    }
    if (level != kvLogLevelNone)
        line_.append("[").append(logLevelName(level)).append("] ");
    if ((flags_ & kvLogListenerShowCategory) != 0 && category != 0) {
        const kvcLogManager* manager = kvGetLogManager();
        line_.append("[");
        // Without a manager the name stays empty, and the line shows "[] ".
        if (manager != nullptr)
            line_.append(manager->categoryName(category));
        line_.append("] ");
    }
}

void kvcFileListener::appendTail(const std::string& baseName, int line)
{
    line_.append(" [").append(baseName).append(":").append(std::to_string(line)).append("]\n");
}

void kvcFileListener::writeLine()
{
    // fwrite may only fill the stream's buffer, so a full disk can first show at the flush; both
    // results are needed to detect it.
    if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size() || std::fflush(file_) != 0) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void kvcFileListener::writeRecord(const kvcLogRecord& record)
{
    std::lock_guard<std::mutex> guard(outputLock_);
    if (file_ == nullptr)
        return;
    appendHead(record.category, record.level);
    line_.append(record.message);
    appendTail(kvLogSourceBaseName(record.sourceFile), record.line);
    writeLine();
}

void kvcFileListener::writeRecord(const kvcLogRecordWide& record)
{
    std::lock_guard<std::mutex> guard(outputLock_);
    if (file_ == nullptr)
        return;
    appendHead(record.category, record.level);
    line_.append(kvWideToUtf8(record.message));
    appendTail(kvWideToUtf8(kvLogSourceBaseName(record.sourceFile)), record.line);
    writeLine();
}

void kvcFileListener::writeText(const std::string& text)
{
    std::lock_guard<std::mutex> guard(outputLock_);
    if (file_ == nullptr)
        return;
    line_.assign(text).push_back('\n');
    writeLine();
}

void kvcFileListener::writeText(const std::wstring& text)
{
    // The lock is left to the narrow overload: std::mutex is not recursive, so taking it here as
    // well would deadlock.
    writeText(kvWideToUtf8(text));
}

} // namespace KV
