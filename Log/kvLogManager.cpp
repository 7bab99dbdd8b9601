// The log manager: records, locks, listener entries, categories, the built-in listeners and the
// counted creation and release of the process-wide manager.
#include "Log/kvLogManager.h"

#include <cstdio>
#include <new>

#include "Base/kvArguments.h"
#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "Log/kvConsoleLogListener.h"
#include "Log/kvFileListener.h"
#include "Log/kvOutputDebugLogListener.h"
#include "Log/kvSharedMemoryLogListener.h"
#include "System/kvFile.h"
#include "System/kvSystem.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPrivateFile.h"

namespace KV {

// Formats log calls, delivers them to listeners, and creates and releases the one process-wide
// manager. A narrow or wide call comes down to logInto or printInto, which takes the lock of its
// width, formats the message and passes it to forEachListener. The category decides who hears it:
// 0 goes to the unfiltered entries, another number to that category's set and then the built-in
// listeners. kvInitLogManager must install the manager before its listeners are made, and
// kvShutdownLogManager undoes this when the last user leaves. The listener flags and the log file
// path are process-wide state that outlives a manager.
std::uint32_t kvLogListenerFlags = kvLogListenerFlagsInitial;
// Empty means that initListeners has to search for a place. The logFilePath functions build their
// result directly in it and may leave a partial path when they fail, so initListeners clears it
// after each failed attempt.
std::wstring kvLogFilePath;

namespace {

// Successful kvInitLogManager calls not yet matched by a shutdown; the manager is deleted when
// this falls back to 0.
std::uint32_t useCount = 0;

// The call a listener sees for each record or text of the width.
void deliver(kvcLogListener* listener, const kvcLogRecord& record)
{
    listener->writeRecord(record);
}
void deliver(kvcLogListener* listener, const kvcLogRecordWide& record)
{
    listener->writeRecord(record);
}

// Category names are stored and looked up in this form, so "Net" and "NET" are one category.
std::string lowerCase(const std::string& name)
{
    std::string lowerName = name;
    kvToLower(lowerName);
    return lowerName;
}

// A place the log file was tried at and why it failed, for the line on standard error.
struct kvcLogPlaceFailure {
    std::wstring place;
    std::string reason;
};

// Where the log file was tried last: the folders refused there in the order tried, or the one
// place (the file) that failed.
using kvcLogFileFailure = std::vector<kvcLogPlaceFailure>;

// Code 0 gives an empty reason, which reportNoLogFile then leaves out together with its colon.
std::string systemText(int errorCode)
{
    return errorCode != 0 ? kvnPlatform::kvErrorMessage(errorCode) : std::string();
}

// The log folder under a base folder: "Brenmoor/log/" ("WebLog/" for a library), made for the
// user alone. Where the base folder is shared by every user, "Brenmoor" may be another user's (or
// one that others may write into, or a link): the user's own "Brenmoor-<uid>" is taken then.
// On failure, refused (when given) gets each folder refused or not made, in the order tried.
int makeLogFolder(std::wstring& path, const std::wstring& moduleFileName, bool sharedBaseFolder,
                  kvcLogFileFailure* refused)
{
    // The match is case-sensitive and may lie anywhere in the name: "player.dll" gives "WebLog",
    // "player" gives "log".
    const std::wstring leaf = moduleFileName.find(L".dll") != std::wstring::npos ? L"WebLog" : L"log";
    kvcCoreFolderFailure shared;
    kvcCoreFolderFailure own;
    // The user's own folder is tried only when the first attempt failed and the base folder is
    // shared, so own is filled in only in that case. The error is logged only once no attempt is
    // left.
    if (kvMakeCoreFileFolder(path, false, leaf, &shared) == 0 ||
        (sharedBaseFolder && kvMakeCoreFileFolder(path, true, leaf, &own) == 0))
        return 0;
    KV_LOG_SYSTEM_ERROR("CreateDirectory", kvnPlatform::kvLastError());
    if (refused != nullptr) {
        refused->push_back({shared.folder, shared.reason});
        if (sharedBaseFolder)
            refused->push_back({own.folder, own.reason});
    }
    return -2;
}

// Once for a manager that has no log file: nothing else would tell the user that nothing is logged.
void reportNoLogFile(const kvcLogFileFailure& failure)
{
    std::wstring programName;
    if (kvGetExecutableFileName(programName) != 0)
        programName = L"kvcore";
    // Written straight to standard error. For a program "app" with two refused folders the line
    // reads "app: no log file (first: reason, second: reason); logging goes on without one"; with
    // no recorded failure the parentheses are left out altogether.
    std::string line = kvNarrowFromWide(programName) + ": no log file";
    const char* separator = " (";
    for (const kvcLogPlaceFailure& place : failure) {
        line += separator + kvNarrowFromWide(place.place) + (place.reason.empty() ? "" : ": " + place.reason);
        separator = ", ";
    }
    if (!failure.empty())
        line += ")";
    line += "; logging goes on without one\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Builds the whole path in kvLogFilePath step by step: base folder, log folder, then file name. A
// failure at any step returns at once and leaves what was built so far, which initListeners uses
// to report how far the search got.
int logFilePathUnder(int (*baseFolderOf)(std::wstring&), bool sharedBaseFolder, kvcLogFileFailure* refused = nullptr)
{
    std::wstring moduleFileName;
    int result = kvGetExecutableFileName(moduleFileName);
    if (result != 0)
        return result;
    result = baseFolderOf(kvLogFilePath);
    if (result != 0)
        return result;
    // A folder of the user's own (application data) is made when missing; a shared one must exist.
    if (!sharedBaseFolder && (result = kvcFile::createFolderTree(kvLogFilePath)) != 0)
        return result;
    if ((result = makeLogFolder(kvLogFilePath, moduleFileName, sharedBaseFolder, refused)) != 0)
        return result;
    // The folder path must already end in a separator here, because the name is appended directly:
    // ".../log/" and "app" become ".../log/app.log".
    kvLogFilePath += moduleFileName;
    kvLogFilePath += L".log";
    return 0;
}

} // namespace

kvcLogManager::kvcLogManager() = default;

kvcLogManager::~kvcLogManager()
{
    // Removing the listeners calls their onRemove, so this happens while both locks still exist.
    resetOwnListeners();
    narrowLock_.destroy();
    wideLock_.destroy();
}

void kvcLogManager::log(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format,
                        ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlog(category, level, line, sourceFile, format, arguments);
    va_end(arguments);
}

void kvcLogManager::log(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile,
                        const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlog(category, level, line, sourceFile, format, arguments);
    va_end(arguments);
}

void kvcLogManager::log(const std::string& categoryName, kvLogLevel level, int line, const char* sourceFile,
                        const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // An unknown name gives category 0, so the record goes to the unfiltered listeners and is not
    // lost; only the registering calls create categories.
    vlog(findCategory(categoryName), level, line, sourceFile, format, arguments);
    va_end(arguments);
}

// A listener may remove itself or others, or register more, while it handles a call, so no walk
// keeps an iterator across a call: each finds its next listener again from where it stands, the
// entries and the built-in listeners by index, a category's set by the listener just served.
template <typename Deliver>
void kvcLogManager::forEachListener(std::uint32_t category, const Deliver& deliver)
{
    if (category == 0) {
        // The size is read again on each turn and removed entries stay as null slots, so indexes
        // hold during the walk. A listener appended meanwhile is still served by this walk; one
        // placed in a slot already passed waits for the next call.
        for (std::size_t index = 0; index < listenerEntries_.size(); ++index)
            if (listenerEntries_[index].listener != nullptr && !listenerEntries_[index].filtered)
                deliver(listenerEntries_[index].listener);
        // Built-in listeners are also unfiltered entries, so going on to the loop over them would
        // deliver a category 0 call to them twice.
        return;
    }
    // Map entries are never erased, so the set stays where it is.
    const auto found = categoryListeners_.find(category);
    if (found != categoryListeners_.end()) {
        const std::set<kvcLogListener*>& listeners = found->second;
        for (auto next = listeners.begin(); next != listeners.end();) {
            kvcLogListener* const listener = *next;
            deliver(listener);
            // Searches by address alone, so it works even when the listener has just left the set.
            // With A, B and C in set order, if A removes itself and B while handling the call, the
            // next one served is C.
            next = listeners.upper_bound(listener);
        }
    }
    for (std::size_t index = 0; index < builtInListeners_.size(); ++index)
        deliver(builtInListeners_[index]);
}

template <typename CharT>
void kvcLogManager::dispatchRecord(const kvcBasicLogRecord<CharT>& record)
{
    forEachListener(record.category, [&record](kvcLogListener* listener) { deliver(listener, record); });
}

template <typename CharT>
void kvcLogManager::dispatchText(std::uint32_t category, const std::basic_string<CharT>& text)
{
    // The category travels beside the text, because a raw line has no record: 0 uses the plain
    // text call, any other number the category call.
    forEachListener(category, [category, &text](kvcLogListener* listener) {
        if (category == 0)
            listener->writeText(text);
        else
            listener->writeCategoryText(category, text);
    });
}

// The lock is held through both formatting and delivery, so a listener can read the record without
// copying it, but must copy whatever it keeps after the call. Each width has its own record and
// lock, so a narrow call does not wait for a wide one.
template <typename CharT>
void kvcLogManager::logInto(kvcBasicLogRecord<CharT>& currentRecord, kvcCriticalSection& lock, std::uint32_t category,
                            kvLogLevel level, int line, const CharT* sourceFile, const CharT* format, va_list arguments)
{
    kvcLockedAccess<CharT> access(currentRecord, lock);
    kvcBasicLogRecord<CharT>& record = access.record();
    try {
        record.category = category;
        record.level = level;
        record.line = line;
        // The record is reused between calls, so a null name must clear the field or the previous
        // call's file would show.
        if (sourceFile != nullptr)
            record.sourceFile.assign(sourceFile);
        else
            record.sourceFile.clear();
        // A message that cannot be formatted is dropped before any listener sees it.
        if (kvVFormatString(record.message, format, arguments) < 0)
            return;
        dispatchRecord(record);
    } catch (const std::bad_alloc&) {
        // A log call never throws into its caller: a record without memory is dropped.
    }
}

// Works like logInto but fills in only the message; the other fields may still belong to an
// earlier record, so listeners are given the text and not the record. Text without memory is
// dropped here too.
template <typename CharT>
void kvcLogManager::printInto(kvcBasicLogRecord<CharT>& currentRecord, kvcCriticalSection& lock, std::uint32_t category,
                              const CharT* format, va_list arguments)
{
    kvcLockedAccess<CharT> access(currentRecord, lock);
    try {
        if (kvVFormatString(access.record().message, format, arguments) < 0)
            return;
        dispatchText(category, access.record().message);
    } catch (const std::bad_alloc&) {
    }
}

void kvcLogManager::vlog(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format,
                         va_list arguments)
{
    logInto(narrowRecord_, narrowLock_, category, level, line, sourceFile, format, arguments);
}

void kvcLogManager::vlog(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile,
                         const wchar_t* format, va_list arguments)
{
    logInto(wideRecord_, wideLock_, category, level, line, sourceFile, format, arguments);
}

void kvcLogManager::print(std::uint32_t category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(category, format, arguments);
    va_end(arguments);
}

void kvcLogManager::print(std::uint32_t category, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(category, format, arguments);
    va_end(arguments);
}

void kvcLogManager::print(const std::string& categoryName, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(findCategory(categoryName), format, arguments);
    va_end(arguments);
}

void kvcLogManager::vprint(std::uint32_t category, const char* format, va_list arguments)
{
    printInto(narrowRecord_, narrowLock_, category, format, arguments);
}

void kvcLogManager::vprint(std::uint32_t category, const wchar_t* format, va_list arguments)
{
    printInto(wideRecord_, wideLock_, category, format, arguments);
}

// A listener added with category 3 hears category 3 and not category 0, since its entry is marked
// as filtered. The caller keeps ownership, and the listener must be removed before it is
// destroyed.
void kvcLogManager::addLogListener(kvcLogListener* listener, std::uint32_t category)
{
    if (category != 0)
        categoryListeners_[category].insert(listener);
    for (kvcListenerEntry& entry : listenerEntries_) {
        // Slots emptied by removeLogListener are filled first, so repeated adding and removing
        // does not make the list grow.
        if (entry.listener == nullptr) {
            entry.listener = listener;
            entry.filtered = category != 0;
            return;
        }
    }
    listenerEntries_.push_back(kvcListenerEntry {listener, category != 0});
}

void kvcLogManager::addLogListener(kvcLogListener* listener, const std::string& categoryName)
{
    addLogListener(listener, categoryName.empty() ? 0 : registerCategory(categoryName));
}

// Returns -8 for category 0 and -11 for an unregistered listener. Success also turns an unfiltered
// listener into a filtered one: it stops hearing category 0 from then on.
int kvcLogManager::addListenerCategory(kvcLogListener* listener, std::uint32_t category)
{
    if (category == 0)
        return -8;
    bool registered = false;
    for (kvcListenerEntry& entry : listenerEntries_) {
        if (entry.listener == listener) {
            entry.filtered = true;
            registered = true;
        }
    }
    // A listener that is not registered is not attached either: nothing would ever detach it.
    if (!registered)
        return -11;
    categoryListeners_[category].insert(listener);
    return 0;
}

int kvcLogManager::addListenerCategory(kvcLogListener* listener, const std::string& categoryName)
{
    return addListenerCategory(listener, categoryName.empty() ? 0 : registerCategory(categoryName));
}

void kvcLogManager::removeLogListener(kvcLogListener* listener)
{
    for (kvcListenerEntry& entry : listenerEntries_) {
        if (entry.listener != listener)
            continue;
        // onRemove runs while the listener is still registered and alive. The listener is not
        // deleted here, and for one that is not registered nothing happens.
        listener->onRemove();
        for (auto& category : categoryListeners_)
            category.second.erase(listener);
        // The slot is emptied and not erased: erasing would shift the later entries and make a
        // walk in progress skip one.
        entry.listener = nullptr;
        entry.filtered = false;
        return;
    }
}

std::uint32_t kvcLogManager::findCategory(const std::string& name) const
{
    if (name.empty())
        return 0;
    const std::string lowerName = lowerCase(name);
    for (std::size_t index = 0; index < categoryNames_.size(); ++index)
        if (categoryNames_[index] == lowerName)
            return static_cast<std::uint32_t>(index + 1);
    return 0;
}

std::uint32_t kvcLogManager::registerCategory(const std::string& name)
{
    const std::uint32_t existing = findCategory(name);
    if (existing != 0 || name.empty())
        return existing;
    categoryNames_.push_back(lowerCase(name));
    // The size after the append is the new name's position plus one, the same number findCategory
    // will return for it.
    return static_cast<std::uint32_t>(categoryNames_.size());
}

const std::string& kvcLogManager::categoryName(std::uint32_t category) const
{
    static const std::string none;
    if (category == 0 || category > categoryNames_.size())
        return none;
    return categoryNames_[category - 1];
}

// Enters the listener twice on purpose: as an unfiltered entry for category 0, and in the built-in
// list for every other category.
void kvcLogManager::addBuiltInListener(kvcLogListener* listener)
{
    addLogListener(listener, 0u);
    builtInListeners_.push_back(listener);
}

int kvcLogManager::initListeners()
{
    kvApplyLogFilterArguments();
    if ((kvLogListenerFlags & kvLogListenerDebugOutput) != 0) {
        outputDebugListener_ = new kvcOutputDebugLogListener();
        addBuiltInListener(outputDebugListener_);
    }
    if ((kvLogListenerFlags & kvLogListenerSharedMemory) != 0) {
        kvcSharedMemoryLogListener* listener = new kvcSharedMemoryLogListener();
        if (listener->isReady()) {
            sharedMemoryListener_ = listener;
            addBuiltInListener(sharedMemoryListener_);
        } else {
            delete listener;
        }
    }
    if ((kvLogListenerFlags & kvLogListenerFile) != 0) {
        kvcLogFileFailure failure;
        // A path set beforehand is used as it is, with no other place tried. Otherwise the search
        // goes from application data to the folder next to the executable, each only if its flag
        // is set, and ends with the temporary folder; a cleared path is what lets the next step
        // run.
        if (kvLogFilePath.empty()) {
            if ((kvLogListenerFlags & kvLogListenerFileInAppData) != 0 && logFilePathInAppData() != 0)
                kvLogFilePath.clear();
            if (kvLogFilePath.empty() && (kvLogListenerFlags & kvLogListenerFileNextToModule) != 0 &&
                logFilePathNextToModule() != 0)
                kvLogFilePath.clear();
            if (kvLogFilePath.empty() && logFilePathUnder(kvGetTempFolder, true, &failure) != 0) {
                // Before any folder was tried, the path says how far it got, if anywhere.
                if (failure.empty() && !kvLogFilePath.empty())
                    failure.push_back({kvLogFilePath, systemText(kvnPlatform::kvLastError())});
                kvLogFilePath.clear();
            }
        }
        if (!kvLogFilePath.empty()) {
            kvcFileListener* listener = new kvcFileListener(kvLogFilePath);
            if (listener->isOpen()) {
                fileListener_ = listener;
                addBuiltInListener(fileListener_);
            } else {
                // The error is read before the delete, since destroying the listener could change
                // it.
                failure = {{kvLogFilePath, systemText(kvnPlatform::kvLastError())}};
                delete listener;
            }
        }
        if (fileListener_ == nullptr)
            reportNoLogFile(failure);
    }
    if ((kvLogListenerFlags & kvLogListenerConsole) != 0)
        addConsoleListener();
    return 0;
}

template <typename ListenerT>
void kvcLogManager::releaseBuiltInListener(ListenerT*& field)
{
    if (field == nullptr)
        return;
    // Unregistered before it is deleted, so onRemove is called on a live object and no entry keeps
    // its address. Setting the field to null makes a second release do nothing, which the
    // destructor relies on after resetListeners.
    removeLogListener(field);
    delete field;
    field = nullptr;
}

void kvcLogManager::resetOwnListeners()
{
    releaseBuiltInListener(fileListener_);
    releaseBuiltInListener(outputDebugListener_);
    releaseBuiltInListener(sharedMemoryListener_);
    releaseBuiltInListener(consoleListener_);
    // removeLogListener does not touch this list, so without the clear a later call with a
    // category would reach deleted listeners.
    builtInListeners_.clear();
}

int kvcLogManager::resetListeners()
{
    // The flags and path are restored even without a manager, so the next initialization starts
    // its search afresh.
    kvLogListenerFlags = kvLogListenerFlagsInitial;
    kvLogFilePath.clear();
    kvcLogManager* manager = kvGetLogManager();
    if (manager != nullptr)
        manager->resetOwnListeners();
    return 0;
}

bool addConsoleListener()
{
    kvcLogManager* manager = kvGetLogManager();
    if (manager == nullptr)
        return false;
    // A second call finds the listener present and adds nothing; false means only that there is no
    // manager. It reaches the manager through the process-wide pointer, so initListeners depends
    // on that being set already.
    if (manager->consoleListener_ == nullptr) {
        manager->consoleListener_ = new kvcConsoleLogListener();
        manager->addLogListener(manager->consoleListener_, 0u);
    }
    return true;
}

int kvInitLogManager()
{
    if (kvGetLogManager() == nullptr) {
        kvcLogManager* manager = new (std::nothrow) kvcLogManager();
        if (manager == nullptr)
            return -6;
        // Set first: the listeners log through it while they are made.
        kvSetLogManager(manager);
        const int result = manager->initListeners();
        if (result != 0) {
            kvSetLogManager(nullptr);
            delete manager;
            return result;
        }
    }
    // A manager that already exists is only counted. After two calls the first shutdown takes the
    // count from 2 to 1 and the second deletes the manager.
    ++useCount;
    return 0;
}

int kvShutdownLogManager()
{
    kvcLogManager* manager = kvGetLogManager();
    // The count is tested for 0 before it is decremented, so a surplus shutdown cannot wrap the
    // unsigned value round.
    if (manager == nullptr || useCount == 0 || --useCount != 0)
        return 0;
    // Must come before the pointer is cleared, because resetListeners finds the manager through
    // it. Clearing the pointer before the delete then turns later guarded log calls into no-ops.
    const int result = kvcLogManager::resetListeners();
    kvSetLogManager(nullptr);
    delete manager;
    return result;
}

int logFilePathInAppData()
{
    return logFilePathUnder(kvGetAppDataFolder, false);
}

int logFilePathInTemp()
{
    return logFilePathUnder(kvGetTempFolder, true);
}

// Appends to the executable's full path: "/opt/app/server" gives "/opt/app/server.log". No folder
// is created.
int logFilePathNextToModule()
{
    const int result = kvGetExecutablePath(kvLogFilePath);
    if (result == 0)
        kvLogFilePath += L".log";
    return result;
}

// Only swaps the pointer: the previous manager is neither deleted nor reset, and the caller has to
// deal with it.
kvcLogManager* kvSetLogManager(kvcLogManager* manager)
{
    kvcLogManager* const previous = kvnLog::theLogManager;
    kvnLog::theLogManager = manager;
    return previous;
}

} // namespace KV
