// kvcPathManager: path entries, environment expansion, resolution and the section "PATH".
#include "Configuration/kvPathManager.h"

#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "Configuration/kvConfigManager.h"
#include "Log/kvLog.h"
#include "System/kvFile.h"
#include "System/kvSystem.h"
#include "include/kvParser.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformPath.h"

#include <memory>
#include <new>

namespace KV {

namespace {

// A variable whose value refers to itself, directly or through others, would expand forever;
// after this many replacements in one expansion the remaining references stay as they are.
constexpr int expansionBudget = 64;

// Parents deeper than this can only be a cycle.
constexpr int parentDepthLimit = 64;

kvcPathEntryMap& processWideEntries()
{
    // Made on first use, so entries can be registered at any time, even before a path manager
    // exists. All managers share this one map.
    static kvcPathEntryMap entries;
    return entries;
}

// Does not own the manager: the owner is the configuration manager or, failing that,
// unregisteredPathManager.
kvcPathManager* thePathManager = nullptr;
// The path manager when the configuration manager did not take it.
std::unique_ptr<kvcPathManager> unregisteredPathManager;

bool isAbsolute(const std::wstring& path)
{
    // Either test is enough, so a path with a drive counts as absolute even where the platform's
    // own test says no.
    return kvnPlatform::kvIsAbsolutePath(path) || kvcFile::hasDrive(path);
}

// An absolute path in folder form, so that a file name joined to it stays a name of its own.
std::wstring resolvedFormOf(const std::wstring& path)
{
    std::wstring folder = path;
    return kvcFile::addTrailingSeparator(folder);
}

bool readVariable(const std::wstring& name, std::wstring& value)
{
    if (!kvnPlatform::kvGetEnvironmentVariable(name, value)) {
        KV_LOG(kvLogLevelWarning, "%s : %s", kvMessageText("WARN_ENVARUNDEFINED"), kvNarrowFromWide(name).c_str());
        return false;
    }
    // Quotes around a value would otherwise end up in the middle of the path it is put into.
    kvStripQuotes(value);
    return true;
}

// Replaces the reference of length referenceLength at begin, whose name takes nameLength
// characters after an opening of openingLength; false when the variable is undefined or the
// replacements are spent.
bool replaceReference(std::wstring& path, std::size_t begin, std::size_t openingLength, std::size_t nameLength,
                      std::size_t referenceLength, int& budget)
{
    std::wstring value;
    // The budget is tested first, so once it is spent no variable is looked up and no warning is
    // logged.
    if (budget == 0 || !readVariable(path.substr(begin + openingLength, nameLength), value))
        return false;
    --budget;
    path.replace(begin, referenceLength, value);
    return true;
}

void expandPass(std::wstring& path, int& budget)
{
    const std::size_t dollarOpen = path.find(L"$(");
    if (dollarOpen != std::wstring::npos) {
        // In "$(ROOT)/a" the opening is at 0 and the closing at 6, so the name takes 6 - 0 - 2 = 4
        // characters and the whole reference 7. When a replacement fails the pass returns, because
        // a new search from the front would find the same reference again.
        const std::size_t dollarClose = path.find(L')', dollarOpen);
        if (dollarClose == std::wstring::npos ||
            !replaceReference(path, dollarOpen, 2, dollarClose - dollarOpen - 2, dollarClose - dollarOpen + 1, budget))
            return;
        // The whole text is scanned again, so references inside the inserted value are expanded
        // too; the shared budget is what ends a loop.
        expandPass(path, budget);
    }
    const std::size_t percentOpen = path.find(L'%');
    if (percentOpen == std::wstring::npos)
        return;
    // The search starts one character further on, or it would find the opening sign itself.
    // "%SUB%" has its signs at 0 and 4, which gives a name of 3 characters and a reference of 5.
    const std::size_t percentClose = path.find(L'%', percentOpen + 1);
    if (percentClose == std::wstring::npos ||
        !replaceReference(path, percentOpen, 1, percentClose - percentOpen - 1, percentClose - percentOpen + 1, budget))
        return;
    expandPass(path, budget);
}

} // namespace

// ---- Entries

kvcPathEntry::kvcPathEntry(const std::wstring& defaultPathText, const std::string& configNameText,
                           const std::string& parentIdText)
    : configName_(configNameText)
    , path_(defaultPathText)
    , defaultPath_(defaultPathText)
    , resolvedPath_(isAbsolute(defaultPathText) ? resolvedFormOf(defaultPathText) : std::wstring())
    , parentId_(parentIdText)
{
}

bool kvcPathManager::registerPathEntry(const std::string& id, kvcPathManager* section, const std::string& configName,
                                       const std::wstring& defaultPath, const std::string& parentId, bool processWide)
{
    if (!processWide && section == nullptr)
        return true;
    kvcPathEntryMap& entries = processWide ? processWideEntries() : section->ownEntries_;
    // emplace leaves an existing entry alone, so registering an id again keeps its current path
    // and still returns true.
    entries.emplace(id, kvcPathEntry(defaultPath, configName, parentId));
    return true;
}

kvcPathEntry* kvcPathManager::findPathEntry(const std::string& id, const kvcPathManager* section)
{
    kvcPathEntryMap& entries = processWideEntries();
    // A process-wide entry wins over an own entry with the same id.
    const auto processWide = entries.find(id);
    if (processWide != entries.end())
        return &processWide->second;
    if (section == nullptr)
        return nullptr;
    // The own entries are changed through this manager's own non-const operations only.
    kvcPathEntryMap& ownEntries = const_cast<kvcPathManager*>(section)->ownEntries_;
    const auto own = ownEntries.find(id);
    return own != ownEntries.end() ? &own->second : nullptr;
}

// ---- The manager

kvcPathManager::kvcPathManager()
    : kvcConfigSection("PATH", "")
{
    registerPathEntry(KVPATH_BASEPATH, this, "BASE_PATH", L"./", "", false);
}

kvcPathManager::~kvcPathManager()
{
    // Only the current manager clears the pointer; destroying another one, such as a copy, must
    // not.
    if (thePathManager == this)
        thePathManager = nullptr;
}

void kvcPathManager::setPath(const std::string& id, const std::wstring& text)
{
    kvcPathEntry* entry = findPathEntry(id, this);
    if (entry == nullptr)
        return;
    std::wstring expanded = text;
    kvExpandEnvironmentVariables(expanded);
    entry->path_ = expanded;
    if (isAbsolute(expanded))
        entry->resolvedPath_ = resolvedFormOf(expanded);
}

const std::wstring* kvcPathManager::getPath(const std::string& id) const
{
    const kvcPathEntry* entry = findPathEntry(id, this);
    // The pointer leads into the entry itself: a later setPath changes what it shows, and it must
    // not outlive the entry.
    return entry != nullptr ? &entry->path_ : nullptr;
}

const std::wstring* kvcPathManager::getResolvedPath(const std::string& id) const
{
    const kvcPathEntry* entry = findPathEntry(id, this);
    return entry != nullptr ? &entry->resolvedPath_ : nullptr;
}

bool kvcPathManager::setBaseFolder(const std::wstring& folder)
{
    baseFolder_ = folder;
    // Stored resolved paths do not follow the new base folder until resolveAllPaths is called.
    return kvcFile::getAbsoluteFolder(baseFolder_);
}

bool kvcPathManager::initExecPath()
{
    kvcPathEntry* entry = findPathEntry(KVPATH_EXEC, kvGetPathManager());
    std::wstring folder;
    if (entry == nullptr || kvGetExecutableFolder(folder) != 0)
        return false;
    entry->path_ = folder;
    entry->resolvedPath_ = folder;
    return true;
}

kvcPathManager::kvResolution kvcPathManager::resolveEntry(const std::string& id, std::wstring& out, int depth) const
{
    const kvcPathEntry* entry = findPathEntry(id, this);
    // The depth starts at 0, so up to 65 entries are followed. Two entries naming each other as
    // parent end here as refused, as does an entry whose parent is not registered.
    if (entry == nullptr || depth > parentDepthLimit)
        return kvResolution::refused;
    std::wstring folder;
    // An absolute path needs no parent, so this test comes before the base, executable and parent
    // cases.
    if (isAbsolute(entry->path_)) {
        folder = entry->resolvedPath_;
    } else if (id == KVPATH_BASEPATH) {
        folder = baseFolder_ + entry->path_;
    } else if (id == KVPATH_EXEC) {
        folder = entry->resolvedPath_;
    } else {
        // The parent is resolved afresh, not taken from its stored resolved path.
        const kvResolution parent = resolveEntry(entry->parentId_, folder, depth + 1);
        if (parent != kvResolution::resolved)
            return parent;
        // The resolved parent ends as a folder, so plain joining is enough: "/opt/app/" and
        // "Video/" give "/opt/app/Video/".
        folder += entry->path_;
    }
    kvcFile::addTrailingSeparator(folder);
    if (!kvcFile::getAbsoluteFolder(folder))
        return kvResolution::unresolvable;
    out = folder;
    return kvResolution::resolved;
}

bool kvcPathManager::resolvePath(const std::string& id, std::wstring& out) const
{
    std::wstring folder;
    // Three outcomes reach the caller differently: resolved sets out, unresolvable empties it, and
    // refused leaves it as it was. In resolveAllPaths a refused entry therefore keeps its last
    // resolved path.
    const kvResolution resolution = resolveEntry(id, folder, 0);
    if (resolution == kvResolution::resolved)
        out = folder;
    else if (resolution == kvResolution::unresolvable)
        // Never a half-made folder that later joins would take for a resolved one.
        out.clear();
    return resolution == kvResolution::resolved;
}

void kvcPathManager::resolveAllPaths()
{
    // The order of entries does not matter, since each one resolves its parents anew. The shared
    // entries are resolved against this manager's base folder.
    for (auto& idAndEntry : processWideEntries())
        resolvePath(idAndEntry.first, idAndEntry.second.resolvedPath_);
    for (auto& idAndEntry : ownEntries_)
        resolvePath(idAndEntry.first, idAndEntry.second.resolvedPath_);
}

bool kvcPathManager::makeAbsolutePath(std::wstring& path, const std::string& id) const
{
    const kvcPathEntry* entry = findPathEntry(id, this);
    if (entry == nullptr || path.empty())
        return false;
    if (!isAbsolute(path)) {
        // Uses the stored resolved path, so resolveAllPaths has to run after a relative setPath.
        // "C:/data/" and "a.txt" give "C:/data/a.txt".
        path = entry->resolvedPath_ + path;
        // While the entry itself has no absolute form, the joined text is returned without going
        // through getFullPath.
        if (!isAbsolute(entry->resolvedPath_))
            return true;
    }
    return kvcFile::getFullPath(path);
}

bool kvcPathManager::makeRelativePath(std::wstring& path, const std::string& id) const
{
    const kvcPathEntry* entry = findPathEntry(id, this);
    if (entry == nullptr || path.empty() || !isAbsolute(path))
        return false;
    // Built aside, so path is unchanged when no relative form exists.
    std::wstring relativePath;
    if (!kvcFile::getRelativePath(relativePath, path, entry->resolvedPath_))
        return false;
    path = relativePath;
    return true;
}

bool kvcPathManager::relativePathBetween(std::wstring& out, const std::wstring& target, const std::wstring& base)
{
    out.clear();
    // The file operation takes an empty base for the current folder; here it shares nothing.
    if (base.empty())
        return false;
    return kvcFile::getRelativePath(out, target, base);
}

bool kvcPathManager::isEqual(const kvcPathManager& other) const
{
    // Equal sizes keep otherEntry from running past the end below.
    if (ownEntries_.size() != other.ownEntries_.size())
        return false;
    auto otherEntry = other.ownEntries_.begin();
    for (const auto& idAndEntry : ownEntries_) {
        // Entries are paired by position in id order, and only the expanded paths are compared.
        // Process-wide entries are left out because both managers share them.
        if (idAndEntry.second.path_ != otherEntry->second.path_)
            return false;
        ++otherEntry;
    }
    return true;
}

void kvcPathManager::copyTo(kvcPathManager& target) const
{
    // Copying onto itself would gain nothing.
    if (&target == this)
        return;
    target.copyBinding(*this);
    // Replaces the target's whole map, resolved paths included, so the copy needs no new
    // resolving.
    target.ownEntries_ = ownEntries_;
    target.baseFolder_ = baseFolder_;
}

// ---- Section operations

bool kvcPathManager::load(kvcXMLParser& parser)
{
    loaded_ = true;
    // Only own entries are read and saved here; process-wide ones such as the executable folder
    // never pass through the section's text.
    for (const auto& idAndEntry : ownEntries_) {
        // An entry missing from the text keeps the default that reset gave it. setPath changes the
        // entry found but adds none, so the loop over the map stays valid.
        const char* text = parser.readValue(idAndEntry.second.configName_, -1);
        if (text != nullptr)
            setPath(idAndEntry.first, kvWideFromNarrow(text));
    }
    return true;
}

bool kvcPathManager::save(kvcXMLParser& parser)
{
    for (const auto& idAndEntry : ownEntries_)
        parser.writeValue(idAndEntry.second.configName_, kvNarrowFromWide(idAndEntry.second.path_), -1);
    return true;
}

void kvcPathManager::reset()
{
    for (auto& idAndEntry : ownEntries_) {
        kvcPathEntry& entry = idAndEntry.second;
        entry.path_ = entry.defaultPath_;
        if (isAbsolute(entry.defaultPath_))
            entry.resolvedPath_ = resolvedFormOf(entry.defaultPath_);
    }
}

void kvcPathManager::afterLoad()
{
    // Waits until all entries are read, because a parent may be read after its child.
    resolveAllPaths();
}

// ---- Set-up

void kvInitPathManager()
{
    kvcPathManager* manager = new (std::nothrow) kvcPathManager();
    if (manager == nullptr)
        return;
    kvcConfigManager* configManager = kvGetConfigManager();
    // When there is no configuration manager, or the name "PATH" is taken, ownership stays here
    // instead.
    if (configManager == nullptr || !configManager->addSection(manager))
        unregisteredPathManager.reset(manager);
    // Set after the reset above, which may destroy an earlier manager whose destructor nulls this
    // pointer.
    thePathManager = manager;
    kvcPathManager::registerPathEntry(KVPATH_EXEC, manager, "EXEC_PATH", L"./", "", true);
    kvcPathManager::registerPathEntry(KVPATH_VIDEO_DLL, manager, "VIDEO_DLL_PATH", L"Video/", KVPATH_EXEC, true);
    // The executable entry must be registered by now, and its folder must be known before
    // resolveAllPaths, since the video entry hangs below it.
    manager->initExecPath();
    manager->resolveAllPaths();
}

void kvShutdownPathManager()
{
    // Pointers handed out by getPath for process-wide entries end here. A manager owned by the
    // configuration manager is not destroyed by this call.
    processWideEntries().clear();
    unregisteredPathManager.reset();
}

kvcPathManager* kvGetPathManager()
{
    return thePathManager;
}

const kvcPathEntryMap& kvGetProcessWidePathEntries()
{
    return processWideEntries();
}

// ---- Environment references

void kvExpandEnvironmentVariables(std::wstring& path)
{
    // One budget serves the whole recursion of a call, and each call starts with a full one.
    int budget = expansionBudget;
    expandPass(path, budget);
}

void kvStripQuotes(std::wstring& value)
{
    kvStripChars(value, L"\"");
}

} // namespace KV
