// kvcPathManager: the core's well-known folders under stable ids, set from the configuration
// section "PATH" with environment references expanded, and resolved into absolute folders
// against their parents, the base folder and the executable's folder.
#pragma once

#include "Configuration/kvConfigSection.h"

#include <map>
#include <string>

namespace KV {

constexpr char KVPATH_BASEPATH[] = "KVPATH_BASEPATH";
constexpr char KVPATH_EXEC[] = "KVPATH_EXEC";
constexpr char KVPATH_VIDEO_DLL[] = "KVPATH_VIDEO_DLL";

class kvcPathEntry {
public:
    kvcPathEntry(const std::wstring& defaultPath, const std::string& configName, const std::string& parentId);

    // The element name in the section "PATH".
    std::string configName_;
    // After environment expansion, relative or absolute; a save writes this form, so the
    // references read earlier are not written back.
    std::wstring path_;
    std::wstring defaultPath_;
    // Absolute, in folder form; empty until resolved unless the path is absolute.
    std::wstring resolvedPath_;
    // The entry a relative path is relative to; "" for none.
    std::string parentId_;
};

typedef std::map<std::string, kvcPathEntry> kvcPathEntryMap;

class kvcPathManager : public kvcConfigSection {
public:
    // Registers KVPATH_BASEPATH among its own entries.
    kvcPathManager();
    ~kvcPathManager() override;

    bool load(kvcXMLParser& parser) override;
    bool save(kvcXMLParser& parser) override;
    void reset() override;
    void afterLoad() override;

    // Into the process-wide map or the section's own entries; an id already there keeps its
    // entry. Always true.
    static bool registerPathEntry(const std::string& id, kvcPathManager* section, const std::string& configName,
                                  const std::wstring& defaultPath, const std::string& parentId, bool processWide);
    // Process-wide entries first, then the section's own (section may be null); null when neither.
    static kvcPathEntry* findPathEntry(const std::string& id, const kvcPathManager* section);

    // Expands the text's environment references and stores it; an unregistered id changes nothing.
    void setPath(const std::string& id, const std::wstring& text);
    // Null for an unregistered id.
    const std::wstring* getPath(const std::string& id) const;
    const std::wstring* getResolvedPath(const std::string& id) const;
    // Stores the folder made absolute (a last component without a separator is cut as a file
    // name); resolved paths are not recomputed.
    bool setBaseFolder(const std::wstring& folder);
    const std::wstring& baseFolder() const { return baseFolder_; }
    // KVPATH_EXEC becomes the executable's folder; false, the entry unchanged, without one.
    bool initExecPath();
    // The entry's absolute folder. False with out unchanged for an unregistered id, a missing
    // parent or a cycle of parents; false with out empty when the folder cannot be made absolute
    // (here or in a parent).
    bool resolvePath(const std::string& id, std::wstring& out) const;
    // Every process-wide entry, then every own entry, in id order, into its resolved path.
    void resolveAllPaths();
    bool makeAbsolutePath(std::wstring& path, const std::string& id) const;
    // An absolute path relative to the entry's resolved folder; path unchanged on failure.
    bool makeRelativePath(std::wstring& path, const std::string& id) const;
    // From folder base to target; false, out empty, when they share no folder.
    static bool relativePathBetween(std::wstring& out, const std::wstring& target, const std::wstring& base);
    // As many own entries, with equal paths pair by pair in id order.
    bool isEqual(const kvcPathManager& other) const;
    // The loaded flag, binder, own entries and base folder.
    void copyTo(kvcPathManager& target) const;

    const kvcPathEntryMap& ownEntries() const { return ownEntries_; }

private:
    enum class kvResolution { resolved, refused, unresolvable };
    kvResolution resolveEntry(const std::string& id, std::wstring& out, int depth) const;

    kvcPathEntryMap ownEntries_;
    std::wstring baseFolder_;
};

// Makes the path manager, registers it with the configuration manager, registers the
// process-wide KVPATH_EXEC and KVPATH_VIDEO_DLL and resolves everything.
void kvInitPathManager();
// Deletes the process-wide entries; a path manager the configuration manager refused goes too.
void kvShutdownPathManager();
// The path manager kvInitPathManager made, or null.
kvcPathManager* kvGetPathManager();
const kvcPathEntryMap& kvGetProcessWidePathEntries();

// Replaces $(NAME) and %NAME% references by the variables' values, quotes removed, in place.
void kvExpandEnvironmentVariables(std::wstring& path);
// Removes every double quote.
void kvStripQuotes(std::wstring& value);

} // namespace KV
