// One log message, in a narrow and a wide form with the same fields.
#pragma once

#include <cstdint>
#include <string>

#include "Log/kvLog.h"

namespace KV {

// Category 0 is none; line -1 until a call sets it.
template <typename CharT>
struct kvcBasicLogRecord {
    std::uint32_t category = 0;
    kvLogLevel level = kvLogLevelNone;
    int line = -1;
    std::basic_string<CharT> message;
    std::basic_string<CharT> sourceFile;
};
typedef kvcBasicLogRecord<char> kvcLogRecord;
typedef kvcBasicLogRecord<wchar_t> kvcLogRecordWide;

} // namespace KV
