// kvcLogManager: the one process-wide hub of the core's logging. It formats each log call into
// the current record of the call's width under that width's lock, and hands the record to the
// listeners that the record's category selects. At creation it makes its built-in listeners from
// the listener flags and places the log file under a folder that belongs to the user alone.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Log/kvLog.h"
#include "Log/kvLogListener.h"
#include "Log/kvLogRecord.h"
#include "System/kvCriticalSection.h"

namespace KV {

class kvcOutputDebugLogListener;
class kvcFileListener;
class kvcSharedMemoryLogListener;
class kvcConsoleLogListener;

// Bits of kvLogListenerFlags.
constexpr std::uint32_t kvLogListenerDebugOutput = 0x02;
constexpr std::uint32_t kvLogListenerFile = 0x04;
constexpr std::uint32_t kvLogListenerFileInAppData = 0x08;
constexpr std::uint32_t kvLogListenerFileNextToModule = 0x10;
constexpr std::uint32_t kvLogListenerSharedMemory = 0x20;
constexpr std::uint32_t kvLogListenerConsole = 0x40;
// The file and shared-memory listeners.
constexpr std::uint32_t kvLogListenerFlagsInitial = 0x24;

// Which built-in listeners the next manager makes; back to the initial value when one goes.
extern std::uint32_t kvLogListenerFlags;
// The log file; empty until a manager with a file listener places it.
extern std::wstring kvLogFilePath;

// Holds one current record and its lock for as long as it lives.
template <typename CharT>
class kvcLockedAccess {
public:
    kvcLockedAccess(kvcBasicLogRecord<CharT>& record, kvcCriticalSection& lock)
        : record_(&record)
        , hold_(lock)
    {
    }

    kvcBasicLogRecord<CharT>& record() const { return *record_; }

private:
    kvcBasicLogRecord<CharT>* record_;
    kvcCriticalSectionScope hold_;
};

class kvcLogManager {
public:
    kvcLogManager();
    // Deletes the built-in listeners still held; listeners of others are left alone.
    ~kvcLogManager();
    kvcLogManager(const kvcLogManager&) = delete;
    kvcLogManager& operator=(const kvcLogManager&) = delete;

    void log(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format, ...);
    void log(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile, const wchar_t* format, ...);
    // A category name that is not registered gives category 0.
    void log(const std::string& categoryName, kvLogLevel level, int line, const char* sourceFile, const char* format,
             ...);
    void vlog(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format,
              va_list arguments);
    void vlog(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile, const wchar_t* format,
              va_list arguments);

    // Raw text lines: only the record's message changes.
    void print(std::uint32_t category, const char* format, ...);
    void print(std::uint32_t category, const wchar_t* format, ...);
    void print(const std::string& categoryName, const char* format, ...);
    void vprint(std::uint32_t category, const char* format, va_list arguments);
    void vprint(std::uint32_t category, const wchar_t* format, va_list arguments);

    // Registers the listener (not owned) with category 0 or one category; registered twice it
    // has two entries. A filtered entry (registered with a category) gets no category-0 record.
    void addLogListener(kvcLogListener* listener, std::uint32_t category = 0);
    // An empty name is category 0; an unknown name is registered.
    void addLogListener(kvcLogListener* listener, const std::string& categoryName);
    // 0; -8 for category 0; -11 (nothing attached) when the listener is not registered.
    int addListenerCategory(kvcLogListener* listener, std::uint32_t category);
    int addListenerCategory(kvcLogListener* listener, const std::string& categoryName);
    // Frees the listener's first entry; does not delete it.
    void removeLogListener(kvcLogListener* listener);

    // Category ids start at 1; names are kept and compared in lower case.
    std::uint32_t findCategory(const std::string& name) const;
    std::uint32_t registerCategory(const std::string& name);
    // Empty for 0 and for an id that names no category.
    const std::string& categoryName(std::uint32_t category) const;
    const std::vector<std::string>& getCategoryNames() const { return categoryNames_; }

    // Applies the log filter option and makes the built-in listeners the flags ask for; 0.
    int initListeners();
    // On the process-wide manager, which must exist: removes and deletes the built-in listeners
    // and sets the flags and the log file path back; 0.
    static int resetListeners();

    kvcOutputDebugLogListener* getOutputDebugListener() const { return outputDebugListener_; }
    kvcFileListener* getFileListener() const { return fileListener_; }
    kvcSharedMemoryLogListener* getSharedMemoryListener() const { return sharedMemoryListener_; }
    kvcConsoleLogListener* getConsoleListener() const { return consoleListener_; }

private:
    friend bool addConsoleListener();

    struct kvcListenerEntry {
        kvcLogListener* listener;
        bool filtered;
    };

    template <typename CharT>
    void logInto(kvcBasicLogRecord<CharT>& currentRecord, kvcCriticalSection& lock, std::uint32_t category,
                 kvLogLevel level, int line, const CharT* sourceFile, const CharT* format, va_list arguments);
    template <typename CharT>
    void printInto(kvcBasicLogRecord<CharT>& currentRecord, kvcCriticalSection& lock, std::uint32_t category,
                   const CharT* format, va_list arguments);
    // Calls deliver for each listener the category selects, in order.
    template <typename Deliver>
    void forEachListener(std::uint32_t category, const Deliver& deliver);
    template <typename CharT>
    void dispatchRecord(const kvcBasicLogRecord<CharT>& record);
    template <typename CharT>
    void dispatchText(std::uint32_t category, const std::basic_string<CharT>& text);
    void addBuiltInListener(kvcLogListener* listener);
    template <typename ListenerT>
    void releaseBuiltInListener(ListenerT*& field);
    void resetOwnListeners();

    kvcOutputDebugLogListener* outputDebugListener_ = nullptr;
    kvcFileListener* fileListener_ = nullptr;
    kvcSharedMemoryLogListener* sharedMemoryListener_ = nullptr;
    kvcConsoleLogListener* consoleListener_ = nullptr;
    std::vector<kvcListenerEntry> listenerEntries_;
    std::vector<kvcLogListener*> builtInListeners_;
    std::vector<std::string> categoryNames_;
    std::map<std::uint32_t, std::set<kvcLogListener*>> categoryListeners_;
    kvcLogRecord narrowRecord_;
    kvcCriticalSection narrowLock_;
    kvcLogRecordWide wideRecord_;
    kvcCriticalSection wideLock_;
};

// False without a manager; makes and registers the console listener when the manager has none.
bool addConsoleListener();

// Makes the process-wide manager on the first call (0, or -6 when it cannot be allocated) and
// counts the uses; the manager goes with the last kvShutdownLogManager.
int kvInitLogManager();
int kvShutdownLogManager();

// Place kvLogFilePath: 0, or the failing call's result with the path partly built.
int logFilePathInAppData();
int logFilePathNextToModule();
int logFilePathInTemp();

// Sets the process-wide manager (null for none) and returns the previous one; for tests, which
// install a manager of their own.
kvcLogManager* kvSetLogManager(kvcLogManager* manager);

} // namespace KV
