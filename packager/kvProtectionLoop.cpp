// Per-file protection loop: mirrors the scenario's files into the output folder, encrypting those marked
// "encrypted" with crypt method 25 behind the grip container.
#include "packager/kvProtectionLoop.h"

#include "packager/kvFlightPlan.h"

#include "Base/kvStringConversion.h"
#include "Base/kvWorkerPool.h"
#include "System/kvFile.h"
#include "System/kvSystemError.h"
#include "filemanager/kvFileNameFilterList.h"
#include "package/kvCryptMethod25.h"
#include "package/kvCryptMethodDictionary.h"
#include "package/kvKeyMaterial.h"
#include "package/kvLzmaStringCodec.h"
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformFileTree.h"
#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformSystem.h"
#include "platform/kvPlatformThread.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>

namespace KV {

namespace {

using kvnPkg::kvnPkgGrip::kvnPkgGripMethodCryptMethodDictionnared::kvcPkgGripMethodCryptMethodDictionnared;

// The longest answer word that is kept; the rest of a longer word is read and dropped.
constexpr std::size_t kvMaxAnswerLength = 255;

void kvRegisterEncryptingMethod()
{
    kvnPkg::kvcCryptMethod method(nullptr, kvnPkg::kvCryptMethod25Encrypt, kvnPkg::kvCryptMethod25KeyId,
                                  std::string(), kvnPkg::kvCryptMethod25PrivateKeyGetter, std::string(), 25, 0);
    // A file's bytes are released as soon as they are compressed.
    method.takingCryptFunction_ = kvnPkg::kvCryptMethod25EncryptTaking;
    kvnPkg::kvGetCryptMethodDictionary().registerMethod(method);
}

// Where an item is read: a relative item below the input folder, made absolute; an absolute one as written.
std::wstring kvSourcePathOf(const std::wstring& inputFolder, const kvcFileItem& item)
{
    if (!item.isRelative_)
        return item.path_;
    std::wstring sourcePath = inputFolder;
    kvcFile::joinPath(sourcePath, item.path_);
    kvcFile::getFullPath(sourcePath);
    return sourcePath;
}

// Tells the user once, before the first file, when the files to encrypt cannot be encrypted: no key, or
// a key of another pair, whose files no reader of this build could open. False then. Files that the
// filter list keeps plain need no key. The key read and checked here is held for every file of the run.
bool kvCheckPrivateKey(const std::wstring& inputFolder, const std::vector<kvcFileItem>& items,
                       std::unique_ptr<kvnPkg::kvcCryptMethod25KeyHold>& keyHold)
{
    const bool anyToEncrypt = std::any_of(items.begin(), items.end(), [&inputFolder](const kvcFileItem& item) {
        return item.include_ && item.isEncrypted() && !kvIsFilteredPath(kvSourcePathOf(inputFolder, item), false);
    });
    if (!anyToEncrypt)
        return true;
    std::string keyText;
    const kvnPkg::kvPrivateKeyState state = kvnPkg::kvReadCheckedCryptMethod25PrivateKey(keyText);
    if (state == kvnPkg::kvPrivateKeyState::usable)
        keyHold = std::make_unique<kvnPkg::kvcCryptMethod25KeyHold>(keyText);
    std::fill(keyText.begin(), keyText.end(), '\0');
    const std::string keyPath = kvNarrowFromWide(kvnPkg::kvPrivateKeyPath(kvnPkg::kvCryptMethod25PrivateKeySetting));
    if (state == kvnPkg::kvPrivateKeyState::unreadable)
        std::printf("ERROR : The private key cannot be read from %s (setting %s); the files to encrypt are not "
                    "written.\n",
                    keyPath.c_str(), kvnPkg::kvCryptMethod25PrivateKeySetting);
    if (state == kvnPkg::kvPrivateKeyState::foreign)
        std::printf("ERROR : The private key in %s (setting %s) does not match this build's public key; the files "
                    "to encrypt are not written.\n",
                    keyPath.c_str(), kvnPkg::kvCryptMethod25PrivateKeySetting);
    return state == kvnPkg::kvPrivateKeyState::usable;
}

// One word from standard input, blanks and line ends before it skipped; false when the input has ended.
bool kvReadAnswerWord(std::string& word)
{
    word.clear();
    std::fflush(stdout);
    int character = std::getchar();
    while (character != EOF && std::isspace(character))
        character = std::getchar();
    while (character != EOF && !std::isspace(character)) {
        if (word.size() < kvMaxAnswerLength)
            word.push_back(static_cast<char>(character));
        character = std::getchar();
    }
    return !word.empty();
}

// A copy with every separator a slash, for comparing paths.
std::wstring kvComparable(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// The full path of an item's source as the system opens it, for comparing.
std::wstring kvFullComparable(const std::wstring& path)
{
    std::wstring fullPath = path;
    kvcFile::getFullPath(fullPath);
    return kvComparable(fullPath);
}

bool kvIsInsideFolder(const std::wstring& path, const std::wstring& folderPrefix)
{
    return path.size() > folderPrefix.size() && path.compare(0, folderPrefix.size(), folderPrefix) == 0;
}

// "<reason>: <the system's text>", or the reason alone when the system gave no text.
std::string kvWithSystemText(const std::string& reason, int errorCode)
{
    const std::string text = errorCode != 0 ? kvSystemErrorText(errorCode) : std::string();
    return text.empty() ? reason : reason + ": " + text;
}

// What every destination of a run is checked against, worked out once before the first item: the
// output folder (as written and with its links resolved) and the sources of all items, by full path and
// by identity, so that no write leaves the output folder or replaces a scenario file.
class kvcOutputGuard {
public:
    kvcOutputGuard(const std::wstring& inputFolder, const std::wstring& outputFolder,
                   const std::vector<kvcFileItem>& items)
    {
        std::wstring outputPrefix = outputFolder;
        kvcFile::getFullPath(outputPrefix);
        outputPrefix_ = kvComparable(kvcFile::addTrailingSeparator(outputPrefix));
        if (kvnPlatform::kvResolveLinks(outputFolder, resolvedOutputPrefix_))
            kvcFile::addTrailingSeparator(resolvedOutputPrefix_);
        for (const kvcFileItem& item : items) {
            if (item.path_.empty())
                continue;
            const std::wstring sourcePath = kvSourcePathOf(inputFolder, item);
            sourcePaths_.insert(kvFullComparable(sourcePath));
            kvnPlatform::kvEntryIdentity identity;
            if (kvnPlatform::kvGetEntryIdentity(sourcePath, true, identity))
                sourceIdentities_.insert(identity);
        }
    }

    // The reason a destination is refused, or empty when it may be written.
    std::string refusal(const std::wstring& destinationPath, bool destinationResolved,
                        const std::wstring& sourcePath) const
    {
        if (!destinationResolved)
            return "its destination path is too long to be resolved";
        const std::wstring destination = kvComparable(destinationPath);
        if (!kvIsInsideFolder(destination, outputPrefix_))
            return "its destination lies outside the output folder";
        // The entry at the destination is replaced, not followed: a link there is identified itself.
        kvnPlatform::kvEntryIdentity destinationIdentity;
        const bool destinationExists = kvnPlatform::kvGetEntryIdentity(destinationPath, false, destinationIdentity);
        kvnPlatform::kvEntryIdentity sourceIdentity;
        if (destination == kvFullComparable(sourcePath) ||
            (destinationExists && kvnPlatform::kvGetEntryIdentity(sourcePath, true, sourceIdentity) &&
             sourceIdentity == destinationIdentity))
            return "its destination is the source file itself";
        if (sourcePaths_.count(destination) != 0 ||
            (destinationExists && sourceIdentities_.count(destinationIdentity) != 0))
            return "its destination is the source of another item";
        if (!folderStaysInside(destinationPath))
            return "its destination folder leads outside the output folder through a link";
        return std::string();
    }

private:
    // True when the deepest folder of the destination that exists, its links resolved, still lies in the
    // output folder; the folders still missing are then made inside it.
    bool folderStaysInside(const std::wstring& destinationPath) const
    {
        std::wstring folder;
        if (!kvcFile::getFolder(destinationPath, folder))
            return false;
        while (!kvcFile::isFolder(folder)) {
            folder.pop_back();
            if (!kvcFile::getFolder(folder, folder))
                return false;
        }
        std::wstring resolvedFolder;
        if (resolvedOutputPrefix_.empty() || !kvnPlatform::kvResolveLinks(folder, resolvedFolder))
            return false;
        kvcFile::addTrailingSeparator(resolvedFolder);
        return resolvedFolder == resolvedOutputPrefix_ || kvIsInsideFolder(resolvedFolder, resolvedOutputPrefix_);
    }

    std::wstring outputPrefix_; // full path in folder form, slashes only
    std::wstring resolvedOutputPrefix_; // the same with its links resolved; empty when it cannot be
    std::set<std::wstring> sourcePaths_; // full paths, slashes only
    std::set<kvnPlatform::kvEntryIdentity> sourceIdentities_;
};

// Why the source cannot be read for encryption or copying, or empty when it can: it must be a regular
// file (a device or a pipe has no contents to copy), and one to encrypt must fit the format's 32-bit sizes.
std::string kvSourceRefusal(const std::wstring& sourcePath, bool encrypt)
{
    kvnPlatform::kvFileStatus status;
    if (!kvnPlatform::kvQueryFileStatus(sourcePath, status))
        return kvWithSystemText("its source cannot be read", kvnPlatform::kvLastError());
    if (!status.isRegularFile)
        return "its source is not a regular file";
    if (encrypt && static_cast<std::uint64_t>(status.size) > kvnPkg::kvCodecMaxInputSize)
        return "its source is larger than an encrypted file can hold (4 GiB)";
    return std::string();
}

std::string kvReadRefusal(int loadResult)
{
    if (loadResult == -6)
        return "there is not enough memory to read its source";
    const int errorCode = kvnPlatform::kvLastError();
    // What was opened decides: the source may have been swapped since its check.
    using kvnPlatform::kvErrorCondition;
    if (loadResult == -8 && (kvnPlatform::kvIsErrorCondition(errorCode, kvErrorCondition::notRegularFile) ||
                             kvnPlatform::kvIsErrorCondition(errorCode, kvErrorCondition::isFolder)))
        return "its source is not a regular file";
    if (errorCode == 0)
        return "its source does not hold what its size says";
    return kvWithSystemText("its source cannot be read", errorCode);
}

// One item on its way to the output: where it is read and written, worked out in list order, then what
// its preparation made (the bytes to write, the messages so far, or why it cannot be written).
struct ItemInFlight {
    const kvcFileItem* item = nullptr;
    std::wstring sourcePath;
    std::wstring destinationPath;
    bool destinationResolved = false;
    bool plainCopy = false;   // copied byte for byte, not encrypted
    std::uint64_t size = 0;   // of its source to encrypt when it was listed, to prepare the largest first
    std::uint64_t memory = 0; // what it may hold at once, for the memory budget
    std::string bytes;
    std::string messages;
    std::string reason;
    std::exception_ptr failure; // thrown by the preparation, thrown again in list order
    bool queued = false;        // for the preparer's threads, else prepared when it is written
    bool taken = false;         // by a thread of the preparer or by the loop; under the preparer's lock
    bool prepared = false;
    bool preparedAlone = false; // on the loop's thread while the preparer had no thread
    bool shortOfResources = false; // failed in a way that want of memory or threads may explain
};

// Reads the item and encrypts it, or checks the source of a plain copy, which is read as it is written:
// everything before its folder and its write.
void kvPrepareItemBytes(ItemInFlight& flight, bool keyUsable)
{
    const std::wstring& sourcePath = flight.sourcePath;
    std::string& reason = flight.reason;
    if (flight.plainCopy) {
        if (flight.item->isEncrypted())
            flight.messages += "WARNING : Cannot encrypt " + kvNarrowFromWide(flight.destinationPath) + ".\n";
        reason = kvSourceRefusal(sourcePath, false);
        return;
    }
    reason = keyUsable ? kvSourceRefusal(sourcePath, true) : "there is no usable private key to encrypt it";
    if (reason.empty()) {
        kvnPlatform::kvSetLastError(0);
        const int loaded = kvcFile::loadFile(sourcePath, flight.bytes, true);
        if (loaded != 0) {
            reason = kvReadRefusal(loaded);
            flight.shortOfResources = loaded == -6;
        }
    }
    std::string encrypted;
    if (reason.empty()) {
        if (kvcPkgGripMethodCryptMethodDictionnared().gripTaking(true, flight.bytes, encrypted) != 0) {
            reason = "its encryption failed";
            // The codec's and the cipher's failures are told apart from nothing else: most are of memory.
            flight.shortOfResources = true;
        } else {
            flight.bytes.swap(encrypted);
        }
    }
    if (!reason.empty())
        std::string().swap(flight.bytes);
}

// Prepares the item from the start, on the calling thread; what it throws is kept in the item.
void kvPrepareItem(ItemInFlight& flight, bool keyUsable)
{
    std::string().swap(flight.bytes);
    flight.messages.clear();
    flight.reason.clear();
    flight.failure = nullptr;
    flight.shortOfResources = false;
    try {
        kvPrepareItemBytes(flight, keyUsable);
    } catch (...) {
        flight.failure = std::current_exception();
        flight.shortOfResources = true;
    }
}

// The source of a plain copy, open while it is written.
struct kvcCopySource {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;

    kvcCopySource() = default;
    kvcCopySource(const kvcCopySource&) = delete;
    kvcCopySource& operator=(const kvcCopySource&) = delete;
    ~kvcCopySource()
    {
        if (file != nullptr)
            kvnPlatform::kvCloseFile(file);
    }
};

// Writes a prepared item whose destination has passed the guard: its bytes, or a plain copy streamed from
// its source, whose open fails before its folder is made, as its read did when its bytes were read whole.
// Appends its failure to its messages; true when it was written.
bool kvWritePreparedItem(ItemInFlight& flight)
{
    std::string reason = flight.reason;
    kvcCopySource source;
    if (reason.empty() && flight.plainCopy) {
        kvnPlatform::kvSetLastError(0);
        const int opened = kvcFile::openWholeFile(flight.sourcePath, source.file, source.size);
        if (opened != 0)
            reason = kvReadRefusal(opened);
    }
    if (reason.empty() && kvcFile::createParentFolders(flight.destinationPath) != 0)
        reason = kvWithSystemText("its folder cannot be created", kvnPlatform::kvLastError());
    if (reason.empty()) {
        bool sourceFailed = false;
        const int written =
            flight.plainCopy
                ? kvcFile::replaceFileWithCopy(flight.destinationPath, source.file, source.size, sourceFailed)
                : kvcFile::replaceFile(flight.destinationPath, flight.bytes);
        if (written != 0)
            reason = sourceFailed ? kvReadRefusal(written)
                                  : kvWithSystemText("it cannot be written", kvnPlatform::kvLastError());
    }
    if (reason.empty())
        return true;
    flight.messages += "ERROR : " + kvNarrowFromWide(flight.item->path_) + " is not written: " + reason + ".\n";
    return false;
}

// Prepares the items in flight on threads of its own, the largest waiting item first, while the loop
// writes the older ones in list order; an item that no thread has taken when the loop waits for it is
// prepared by the loop itself. Threads that the system cannot make are done without: with none, every
// item is prepared when the loop waits for it, as one loop would.
class ItemPreparer {
public:
    ItemPreparer(unsigned threadCount, bool keyUsable)
        : threadCount_(threadCount)
        , keyUsable_(keyUsable)
    {
    }

    ~ItemPreparer() { stopThreads(); }

    ItemPreparer(const ItemPreparer&) = delete;
    ItemPreparer& operator=(const ItemPreparer&) = delete;

    // Only items to encrypt are worth a thread: a plain copy is read when its turn to be written comes.
    void add(ItemInFlight& flight)
    {
        if (flight.plainCopy)
            return;
        // The threads start with the first item that needs them.
        if (!threadsTried_)
            startThreads();
        if (threads_.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            waiting_.push_back(&flight);
        } catch (const std::bad_alloc&) {
            return;
        }
        flight.queued = true;
        queued_.notify_one();
    }

    // Returns once the item is prepared, its failure (a thrown exception) kept in it.
    void waitFor(ItemInFlight& flight)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (flight.queued && flight.taken) {
            prepared_.wait(lock, [&flight] { return flight.prepared; });
            return;
        }
        if (flight.queued) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &flight));
            flight.taken = true;
        }
        lock.unlock();
        flight.preparedAlone = threads_.empty();
        kvPrepareItem(flight, keyUsable_);
        flight.prepared = true;
    }

    // Ends the threads once the items they are preparing are done; the loop prepares every other item
    // from then on. The encoders the threads kept are released with them.
    void stopThreads()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (kvnPlatform::kvcJoinableThread& thread : threads_)
            thread.join();
        threads_.clear();
        threadsTried_ = true;
    }

private:
    void startThreads()
    {
        threadsTried_ = true;
        try {
            threads_.reserve(threadCount_);
        } catch (const std::bad_alloc&) {
            return;
        }
        while (threads_.size() < threadCount_) {
            kvnPlatform::kvcJoinableThread thread;
            if (!kvnPlatform::kvStartThread([this] { work(); }, thread))
                return;
            threads_.push_back(std::move(thread));
        }
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Items still waiting at the end are not wanted, or are left to the loop.
            if (stopping_)
                return;
            // A run ends no sooner than its largest file's one LZMA stream: the largest starts first (the
            // oldest of equal sizes).
            const auto largest = std::max_element(waiting_.begin(), waiting_.end(),
                                                  [](const ItemInFlight* left, const ItemInFlight* right) {
                                                      return left->size < right->size;
                                                  });
            ItemInFlight& flight = **largest;
            waiting_.erase(largest);
            flight.taken = true;
            lock.unlock();
            kvPrepareItem(flight, keyUsable_);
            lock.lock();
            flight.prepared = true;
            prepared_.notify_all();
        }
    }

    const std::size_t threadCount_;
    const bool keyUsable_;
    // Made and ended by the loop's thread only.
    std::vector<kvnPlatform::kvcJoinableThread> threads_;
    bool threadsTried_ = false;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable prepared_;
    std::deque<ItemInFlight*> waiting_;
    bool stopping_ = false;
};

// The size of the item's source; 0 when it cannot be had.
std::uint64_t kvSourceSize(const std::wstring& sourcePath)
{
    kvnPlatform::kvFileStatus status;
    if (!kvnPlatform::kvQueryFileStatus(sourcePath, status) || status.size < 0)
        return 0;
    return static_cast<std::uint64_t>(status.size);
}

// Bounds the worker pool's threads while it lives, then restores the bound before it.
class kvcParallelThreadBound {
public:
    explicit kvcParallelThreadBound(unsigned limit)
        : previous_(kvSetParallelThreadLimit(limit))
    {
    }
    ~kvcParallelThreadBound() { kvSetParallelThreadLimit(previous_); }
    kvcParallelThreadBound(const kvcParallelThreadBound&) = delete;
    kvcParallelThreadBound& operator=(const kvcParallelThreadBound&) = delete;

private:
    const unsigned previous_;
};

void kvPrint(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

bool kvProcessScenarioFiles(const std::wstring& inputFolder, const std::wstring& outputFolder, bool outputGiven,
                            const std::vector<kvcFileItem>& items)
{
    kvRegisterEncryptingMethod();
    // The memory budget counts the buffers the items hold; freed ones must not stay resident beside them.
    kvnPlatform::kvReturnLargeBlocksWhenFreed();
    const kvcMemoryBudget budget = kvReadMemoryBudget();
    // Under an address-space limit every arena of another thread would hold address space of its own,
    // even once that thread has ended, that the plan does not count: all threads share one.
    if (budget.addressSpace != UINT64_MAX)
        kvnPlatform::kvShareOneAllocatorArena();
    std::unique_ptr<kvnPkg::kvcCryptMethod25KeyHold> keyHold;
    const bool keyUsable = !outputGiven || kvCheckPrivateKey(inputFolder, items, keyHold);
    const kvcOutputGuard guard(inputFolder, outputFolder, outputGiven ? items : std::vector<kvcFileItem>());

    // The next items are read and encrypted on other cores while the older ones are written; every
    // message, prompt and write still comes in list order, as one loop makes them. The preparer ends
    // (its threads joined) before the items in flight and the key hold.
    const kvcFlightPlan plan = kvPlanFlight(budget, kvParallelThreadCount(), kvnPkg::kvCompressionMemoryUsage());
    const kvcParallelThreadBound poolBound(plan.poolThreads);
    std::deque<std::unique_ptr<ItemInFlight>> window;
    std::uint64_t windowMemory = 0;
    ItemPreparer preparer(outputGiven ? plan.threads : 0, keyUsable);
    bool result = true;
    const auto writeOldest = [&]() {
        ItemInFlight& oldest = *window.front();
        preparer.waitFor(oldest);
        if (!oldest.preparedAlone && oldest.shortOfResources) {
            // Prepared again alone, once the preparations in flight are done, before it is declared failed.
            preparer.stopThreads();
            kvPrepareItem(oldest, keyUsable);
        }
        if (oldest.failure)
            std::rethrow_exception(oldest.failure);
        const std::string refusal =
            guard.refusal(oldest.destinationPath, oldest.destinationResolved, oldest.sourcePath);
        if (!refusal.empty()) {
            kvPrint("ERROR : " + kvNarrowFromWide(oldest.item->path_) + " is not written: " + refusal + ".\n");
            result = false;
        } else {
            if (!kvWritePreparedItem(oldest))
                result = false;
            kvPrint(oldest.messages);
        }
        windowMemory -= oldest.memory;
        window.pop_front();
    };
    // What the user is told or asked comes after every item before it is written.
    const auto writeAll = [&]() {
        while (!window.empty())
            writeOldest();
    };
    const auto isFileAfterWrites = [&](const std::wstring& path) {
        if (kvcFile::isFile(path))
            return true;
        writeAll();
        return kvcFile::isFile(path);
    };

    bool always = false;
    for (const kvcFileItem& item : items) {
        if (!item.include_)
            continue;

        const std::wstring sourcePath = kvSourcePathOf(inputFolder, item);
        std::wstring relativePath;
        if (item.isRelative_) {
            if (!isFileAfterWrites(sourcePath)) {
                if (always)
                    continue;
                std::printf("Warning : A file in the exported scenario cannot be retrieved: %s .\n",
                            kvNarrowFromWide(sourcePath).c_str());
                std::printf("Continue ? (y=yes , n=no , a=always continue)\n");
                std::string answer;
                const char first = kvReadAnswerWord(answer) ? answer[0] : '\0';
                if (first == 'y' || first == 'Y')
                    continue;
                if (first == 'a' || first == 'A') {
                    always = true;
                    continue;
                }
                result = false;
                break;
            }
            relativePath = item.path_;
        } else {
            if (!isFileAfterWrites(sourcePath)) {
                std::printf("ERROR : A file in the exported scenario cannot be retrieved: %s .\n",
                            kvNarrowFromWide(sourcePath).c_str());
                result = false;
                break;
            }
            // ".." steps in an absolute path would otherwise climb out of the relative path.
            std::wstring fullSourcePath = sourcePath;
            if (kvnPlatform::kvIsAbsolutePath(fullSourcePath))
                kvcFile::getFullPath(fullSourcePath);
            if (!kvcFile::getRelativePath(relativePath, fullSourcePath, inputFolder)) {
                result = false;
                continue;
            }
        }
        if (!outputGiven)
            continue;

        auto flight = std::make_unique<ItemInFlight>();
        flight->item = &item;
        flight->sourcePath = sourcePath;
        flight->destinationPath = outputFolder;
        kvcFile::joinPath(flight->destinationPath, relativePath);
        flight->destinationResolved = kvcFile::getFullPath(flight->destinationPath);
        flight->plainCopy = !item.isEncrypted() || kvIsFilteredPath(sourcePath, false);
        // A plain copy holds no more than its buffer, and only while it is written.
        flight->size = flight->plainCopy ? 0 : kvSourceSize(sourcePath);
        flight->memory = flight->plainCopy ? kvPlainCopyMemory() : kvPreparationMemory(flight->size);
        // An item larger than the budget still goes, alone.
        while (!window.empty() && (window.size() >= plan.items || windowMemory + flight->memory > plan.itemMemory))
            writeOldest();
        windowMemory += flight->memory;
        window.push_back(std::move(flight));
        preparer.add(*window.back());
    }
    writeAll();
    return result;
}

} // namespace KV
