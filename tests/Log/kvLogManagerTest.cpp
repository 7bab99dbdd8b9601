// Tests of the log manager: dispatch by category, registration and removal, print calls,
// categories, counted creation and release, and where the log file goes.
#include "Log/kvLogManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "Base/kvArguments.h"
#include "Base/kvStringPool.h"
#include "Log/kvConsoleLogListener.h"
#include "Log/kvFileListener.h"
#include "Log/kvOutputDebugLogListener.h"
#include "platform/kvPlatformDebugOutput.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformSystem.h"
#include "platform/kvPlatformTestEnvironment.h"
#include "System/kvSystem.h"

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KV::kvcLogManager;

// Every delivery, in order, as "name:what".
std::vector<std::string> deliveries;

// Appends what it receives to the one global list instead of keeping its own, so a test can
// compare the order of calls across several listeners, the debugger sink's lines included. The
// name given at construction tells the entries apart.
class kvcRecordingListener : public KV::kvcLogListener {
public:
    explicit kvcRecordingListener(const std::string& name)
        : name_(name)
    {
    }
    // Leaves a trace for each registration the manager drops, which lets the removal tests tell a
    // removal that freed an entry from one that found nothing.
    void onRemove() override { deliveries.push_back(name_ + ":removed"); }
    void writeRecord(const KV::kvcLogRecordWide& record) override
    {
        // Each wide character is narrowed on its own, without any conversion of encodings, so this
        // works only for the plain ASCII text the tests send.
        deliveries.push_back(name_ + ":wide " + std::string(record.message.begin(), record.message.end()));
    }
    void writeText(const std::wstring& text) override
    {
        deliveries.push_back(name_ + ":wide text " + std::string(text.begin(), text.end()));
    }
    // Text printed to a category arrives here with its id, not in writeText. Recording the two
    // differently shows which way the manager took.
    void writeCategoryText(std::uint32_t category, const std::string& text) override
    {
        deliveries.push_back(name_ + ":category " + std::to_string(category) + " text " + text);
    }
    void writeRecord(const KV::kvcLogRecord& record) override { deliveries.push_back(name_ + ":" + record.message); }
    void writeText(const std::string& text) override { deliveries.push_back(name_ + ":text " + text); }

private:
    std::string name_;
};

// A process-wide manager made by kvInitLogManager with the debugger listener as its only
// built-in listener, whose lines are caught.
class kvLogManagerTest : public ::testing::Test {
protected:
    // The sink goes in before the manager is made, so lines sent during its creation are caught
    // too. The flags must also be set first, because kvInitLogManager reads them to decide which
    // built-in listeners to make.
    void SetUp() override
    {
        deliveries.clear();
        previousSink_ = KV::kvnPlatform::kvSetDebugOutputSink(
            [](const std::string& text) { deliveries.push_back("debugger:" + text); });
        KV::kvLogListenerFlags = KV::kvLogListenerDebugOutput;
        ASSERT_EQ(0, KV::kvInitLogManager());
        manager_ = KV::kvGetLogManager();
        ASSERT_NE(nullptr, manager_);
        ASSERT_NE(nullptr, manager_->getOutputDebugListener());
    }
    // One release must be enough to make the manager go, so a test that takes a further count or
    // makes a new manager has to leave exactly one count behind. The previous sink comes back
    // last, so whatever is written during shutdown still lands in the list.
    void TearDown() override
    {
        EXPECT_EQ(0, KV::kvShutdownLogManager());
        EXPECT_EQ(nullptr, KV::kvGetLogManager());
        KV::kvnPlatform::kvSetDebugOutputSink(previousSink_);
    }

    // The deliveries of one narrow record.
    std::vector<std::string> deliveriesOf(std::uint32_t category, const char* message)
    {
        // Starts from an empty list, so the result holds this record's deliveries and nothing
        // earlier. The fixed level, line and file are why the debugger lines expected below begin
        // with "a.cpp(1) : [info]". The message goes through "%s", so a percent sign in it would
        // not be taken as a format.
        deliveries.clear();
        manager_->log(category, KV::kvLogLevelInfo, 1, "a.cpp", "%s", message);
        return deliveries;
    }

    // Not owned: the manager lives by the count of init and shutdown calls. A test that shuts it
    // down and makes another must fetch this pointer again.
    kvcLogManager* manager_ = nullptr;
    KV::kvnPlatform::kvDebugOutputSink previousSink_;
};

// Inside the EXPECT macros a list with several elements needs parentheses around it, because the
// preprocessor splits macro arguments at commas within braces.
typedef std::vector<std::string> Lines;

TEST_F(kvLogManagerTest, RecordsReachTheListenersTheirCategorySelects)
{
    // Category 0 means no filter at registration, yet such a listener gets just the records logged
    // without a category: "all" is missing from the expected deliveries for "net". Registering
    // "twice" two times makes two entries, hence its two deliveries of one record.
    kvcRecordingListener everything("all");
    kvcRecordingListener netOnly("net");
    kvcRecordingListener twice("twice");
    manager_->addLogListener(&everything);
    manager_->addLogListener(&netOnly, "NET");
    manager_->addLogListener(&twice, 0u);
    manager_->addLogListener(&twice, 0u);
    // Registering a listener under "NET" also registered the category, in lower case, and the
    // first category gets id 1.
    const std::uint32_t net = manager_->findCategory("net");
    ASSERT_EQ(1u, net);

    struct Case {
        std::uint32_t category;
        Lines expected;
    };
    // Shows the two ways a record travels. With category 0 it goes through the array of entries in
    // registration order; with any other id it goes to the listeners attached to that category and
    // then to the built-in ones. Id 7 has no name, so the debugger line shows empty brackets.
    const Case cases[] = {
        // Entries in array order: the built-in debugger listener was registered first.
        {0, {"debugger:a.cpp(1) : [info] m\n", "all:m", "twice:m", "twice:m"}},
        // The category's listeners, then the built-in listeners.
        {net, {"net:m", "debugger:a.cpp(1) : [info] [net] m\n"}},
        // An id nobody attached, or no category at all: only the built-in listeners.
        {7, {"debugger:a.cpp(1) : [info] [] m\n"}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.expected, deliveriesOf(testCase.category, "m")) << testCase.category;
}

TEST_F(kvLogManagerTest, BuiltInListenerAttachedToACategoryGetsItsRecordsTwice)
{
    // The built-in listener is reached by both steps of a category dispatch, once as a listener
    // attached to "disk" and once as a built-in one, so the same line comes twice.
    KV::kvcLogListener* debugger = manager_->getOutputDebugListener();
    EXPECT_EQ(0, manager_->addListenerCategory(debugger, "disk"));
    EXPECT_EQ((Lines {"debugger:a.cpp(1) : [info] [disk] m\n", "debugger:a.cpp(1) : [info] [disk] m\n"}),
              deliveriesOf(manager_->findCategory("disk"), "m"));
    // Attached, its entry is filtered: category 0 no longer reaches it.
    EXPECT_EQ(Lines {}, deliveriesOf(0, "m"));
}

TEST_F(kvLogManagerTest, AttachingNeedsARegisteredListenerAndACategory)
{
    kvcRecordingListener registered("registered");
    kvcRecordingListener stranger("stranger");
    manager_->addLogListener(&registered);
    // Two different refusals: -8 when there is no category to attach to, given as id 0 or as an
    // empty name, and -11 when the listener has no entry in the manager. The stranger's attempt
    // still leaves it out of the "net" deliveries checked below.
    EXPECT_EQ(-8, manager_->addListenerCategory(&registered, 0u));
    EXPECT_EQ(-8, manager_->addListenerCategory(&registered, ""));
    EXPECT_EQ(-11, manager_->addListenerCategory(&stranger, "net"));
    EXPECT_EQ(0, manager_->addListenerCategory(&registered, "net"));
    // A listener that was refused is not attached: it may go away without being removed.
    EXPECT_EQ((Lines {"registered:m", "debugger:a.cpp(1) : [info] [net] m\n"}),
              deliveriesOf(manager_->findCategory("net"), "m"));
    // The listener was registered without a category, but attaching it to "net" turned its entry
    // into a filtered one, so a record of category 0 passes it by.
    EXPECT_EQ(Lines {"debugger:a.cpp(1) : [info] m\n"}, deliveriesOf(0, "m"));
}

TEST_F(kvLogManagerTest, RemovalFreesOneEntryAndDetachesFromEveryCategory)
{
    // The same listener holds two entries here, the first unfiltered and the second tied to "net",
    // which is category 1. One removal frees the first entry but takes the listener out of the
    // category's set altogether.
    kvcRecordingListener twice("twice");
    manager_->addLogListener(&twice);
    manager_->addLogListener(&twice, "net");
    kvcRecordingListener later("later");

    manager_->removeLogListener(&twice);
    EXPECT_EQ(Lines {"twice:removed"}, deliveries);
    // The second entry stays, but the listener is gone from the category's set.
    EXPECT_EQ(Lines {"debugger:a.cpp(1) : [info] [net] m\n"}, deliveriesOf(1, "m"));
    // The entry still left is the filtered one, so records without a category do not reach it
    // either. The listener now gets nothing although it is still registered once.
    EXPECT_EQ(Lines {"debugger:a.cpp(1) : [info] m\n"}, deliveriesOf(0, "m"));

    // A freed entry is reused before the array grows; removing a stranger does nothing.
    manager_->addLogListener(&later);
    deliveries.clear();
    // The first call frees the entry and calls onRemove; the second finds no entry and must not
    // call it again, so a single "removed" is expected.
    manager_->removeLogListener(&later);
    manager_->removeLogListener(&later);
    EXPECT_EQ(Lines {"later:removed"}, deliveries);
    // Frees the second entry left over from the start of the test.
    manager_->removeLogListener(&twice);
    EXPECT_EQ(Lines {"debugger:a.cpp(1) : [info] m\n"}, deliveriesOf(0, "m"));
}

TEST_F(kvLogManagerTest, ListenerRegisteredTwiceGetsEachRecordTwiceUntilOneRemoval)
{
    // Registrations are not merged: each adds an entry, each entry gets the record, and each
    // removal takes away one. A caller therefore has to remove a listener as often as it added it,
    // as the last line of this test does.
    kvcRecordingListener twice("twice");
    manager_->addLogListener(&twice);
    manager_->addLogListener(&twice);
    EXPECT_EQ((Lines {"debugger:a.cpp(1) : [info] m\n", "twice:m", "twice:m"}), deliveriesOf(0, "m"));
    manager_->removeLogListener(&twice);
    EXPECT_EQ((Lines {"debugger:a.cpp(1) : [info] m\n", "twice:m"}), deliveriesOf(0, "m"));
    manager_->removeLogListener(&twice);
}

// A listener that changes the registrations when its turn comes, once, and counts what it gets.
class kvcChangingListener : public KV::kvcLogListener {
public:
    void writeRecord(const KV::kvcLogRecordWide&) override { received(); }
    void writeText(const std::wstring&) override { received(); }
    void writeRecord(const KV::kvcLogRecord&) override { received(); }
    void writeText(const std::string&) override { received(); }

    int count = 0;
    std::function<void()> atTurn;

private:
    void received()
    {
        // Counted before the action runs, so a listener that removes itself still shows the record
        // it was being handed: "removes itself" expects 1 for the changer.
        ++count;
        std::function<void()> action;
        // The swap empties atTurn before the action is called. The action thus runs once at most,
        // and it runs from a local copy that stays alive whatever it does to the registrations.
        action.swap(atTurn);
        if (action)
            action();
    }
};

// One change made in the middle of a dispatch. Five listeners, 0 to 4, are present at the start; a
// sixth is there for the cases that register another.
struct kvcChangeCase {
    const char* name;
    int changer;                // the listener whose turn changes things
    std::vector<int> removed;   // the listeners it removes
    bool registersAnother;      // then it registers one more, with the same category
    std::vector<int> expected;  // what each listener present at the start gets
};

TEST_F(kvLogManagerTest, ListenersMayRemoveThemselvesAndOthersWhileARecordIsHandedOut)
{
    // The rule behind the expected counts: a listener removed before its turn gets nothing, one
    // removed after its turn keeps its 1, and the others are neither skipped nor served twice. For
    // "removes the next one", 0 and 1 are served, 1 removes 2, and 3 and 4 still follow, giving 1,
    // 1, 0, 1, 1.
    const kvcChangeCase cases[] = {
        {"removes itself", 1, {1}, false, {1, 1, 1, 1, 1}},
        {"removes the next one", 1, {2}, false, {1, 1, 0, 1, 1}},
        {"removes an earlier one", 3, {0}, false, {1, 1, 1, 1, 1}},
        {"removes itself and every later one", 1, {1, 2, 3, 4}, false, {1, 1, 0, 0, 0}},
        // The freed place is taken at once by the new registration.
        {"the first removes itself and registers another", 0, {0}, true, {1, 1, 1, 1, 1}},
        {"removes itself and the next and registers another", 2, {2, 3}, true, {1, 1, 1, 0, 1}},
        {"the last removes every one", 4, {0, 1, 2, 3, 4}, false, {1, 1, 1, 1, 1}},
    };
    enum class Call { record, text };
    const std::uint32_t net = manager_->registerCategory("net");
    // Category 0 walks the manager's array of entries and "net" walks the category's set, so every
    // change is tried against both ways of handing out, and for records as well as raw text.
    for (const std::uint32_t category : {0u, net}) {
        for (const Call call : {Call::record, Call::text}) {
            for (const kvcChangeCase& change : cases) {
                // In one array, so that a category's set (ordered by address) serves them in
                // index order; the last one is registered during the dispatch.
                kvcChangingListener listeners[6];
                // Listener 5 stays unregistered here; when a case asks for it, the changer's
                // action adds it.
                for (int index = 0; index < 5; ++index)
                    manager_->addLogListener(&listeners[index], category);
                // Captured by value, this pointer still refers to the original listeners, whereas
                // an array captured by value would be copied and the removals would then name
                // listeners the manager does not know.
                kvcChangingListener* const all = listeners;
                // Removal comes before registration so that the new listener can take an entry
                // freed a moment ago, while the dispatch is still under way.
                listeners[change.changer].atTurn = [this, all, &change, category] {
                    for (int index : change.removed)
                        manager_->removeLogListener(&all[index]);
                    if (change.registersAnother)
                        manager_->addLogListener(&all[5], category);
                };
                if (call == Call::record)
                    manager_->log(category, KV::kvLogLevelInfo, 1, "a.cpp", "m");
                else
                    manager_->print(category, "m");
                // Counts the five listeners present at the start. What the one registered during
                // the dispatch receives is left unchecked.
                std::vector<int> counts;
                for (int index = 0; index < 5; ++index)
                    counts.push_back(listeners[index].count);
                EXPECT_EQ(change.expected, counts)
                    << change.name << ", category " << category << (call == Call::record ? ", record" : ", text");
                // These listeners end with this round while the manager lives on, so every
                // registration has to go first. Removing one that the action already removed, or
                // that was never added, does nothing.
                for (kvcChangingListener& listener : listeners)
                    manager_->removeLogListener(&listener);
            }
        }
    }
}

TEST_F(kvLogManagerTest, PrintCallsSendRawTextLines)
{
    kvcRecordingListener everything("all");
    kvcRecordingListener netOnly("net");
    manager_->addLogListener(&everything);
    manager_->addLogListener(&netOnly, "net");

    // A full record with a level, file and line goes first and is then cleared from the list. The
    // raw text that follows must carry none of these.
    manager_->log(0u, KV::kvLogLevelWarning, 42, "x/y.cpp", "first");
    deliveries.clear();
    manager_->print(0u, "raw %d", 1);
    manager_->print("net", "raw %d", 2);
    manager_->print(0u, L"wide %s", L"3");
    // The debugger listener sends the text and the line end as two separate writes, hence two
    // entries for each print. As with records, text for "net" goes to the category's listener
    // first and then to the built-in one, and "all" does not see it. In the wide format "%s" takes
    // a wide string, unlike the standard wide printf on Linux, where it takes a narrow one.
    EXPECT_EQ((Lines {"debugger:raw 1", "debugger:\n", "all:text raw 1", "net:category 1 text raw 2", "debugger:raw 2",
                      "debugger:\n", "debugger:wide 3", "debugger:\n", "all:wide text wide 3"}),
              deliveries);
    manager_->removeLogListener(&everything);
    manager_->removeLogListener(&netOnly);
}

TEST_F(kvLogManagerTest, CategoriesAreKeptInLowerCase)
{
    // Ids are given from 1 upward in order of registration, and names differing only in case share
    // one id. The value 0 doubles as "no category": it is the answer for an unknown name, and for
    // an empty one, which is not registered.
    EXPECT_EQ(1u, manager_->registerCategory("NET"));
    EXPECT_EQ(1u, manager_->registerCategory("net"));
    EXPECT_EQ(1u, manager_->findCategory("Net"));
    EXPECT_EQ(2u, manager_->registerCategory("Disk"));
    EXPECT_EQ(0u, manager_->findCategory("gpu"));
    EXPECT_EQ(0u, manager_->registerCategory(""));
    EXPECT_EQ((Lines {"net", "disk"}), manager_->getCategoryNames());
    struct Case {
        std::uint32_t category;
        const char* name;
    };
    // Looks up both registered ids and the edges around them: 0, one past the last id, and the
    // largest value of the type. Outside the registered range the name is empty.
    const Case cases[] = {{0, ""}, {1, "net"}, {2, "disk"}, {3, ""}, {0xFFFFFFFFu, ""}};
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.name, manager_->categoryName(testCase.category)) << testCase.category;
    // Logging by an unregistered name registers nothing and gives category 0.
    manager_->log("gpu", KV::kvLogLevelInfo, 1, "a.cpp", "m");
    EXPECT_EQ(0u, manager_->findCategory("gpu"));
}

TEST_F(kvLogManagerTest, AMissingErrorWatcherIsWarnedAboutThroughTheManagerBeingMadeUp)
{
    // Made again with the shared-memory listener after the debugger listener: no error-watcher
    // library lies beside this program or on the system's paths.
    KV::kvcStringPool pool;
    // The label's text is found through the pool's current language, so the language has to be
    // added and selected as well as the label.
    pool.addLanguage("en");
    pool.setCurrentLanguage("en");
    pool.addLabel("en", "WARN_SHAREDMEMINITFAILED", "error watcher not started");
    struct Case {
        KV::kvcStringPool* pool;
        const char* warning;
    };
    // Without a pool the label's own name stands in the warning; with one, the pool's text
    // replaces it. The library name follows either way.
    const Case cases[] = {
        {nullptr, ") : [warning] WARN_SHAREDMEMINITFAILED : libkvErrorWatcher.so\n"},
        {&pool, ") : [warning] error watcher not started : libkvErrorWatcher.so\n"},
    };
    for (const Case& testCase : cases) {
        // Releases the fixture's manager in the first round and the previous round's in the
        // second. The one made last stays for TearDown.
        EXPECT_EQ(0, KV::kvShutdownLogManager());
        // The pool must be in place before the manager is made, because the warning is written
        // during kvInitLogManager. The previous pool is put back straight after, so no pointer to
        // the local pool outlives the test.
        KV::kvcStringPool* const previousPool = KV::kvSetMessagePool(testCase.pool);
        deliveries.clear();
        // Set after the shutdown, not before it: the last release puts the flags back to their
        // initial value and would undo the choice.
        KV::kvLogListenerFlags = KV::kvLogListenerDebugOutput | KV::kvLogListenerSharedMemory;
        ASSERT_EQ(0, KV::kvInitLogManager());
        KV::kvSetMessagePool(previousPool);
        manager_ = KV::kvGetLogManager();
        EXPECT_EQ(nullptr, manager_->getSharedMemoryListener());
        // Two lines are expected in this order: the failed library load as an error, then the
        // warning. Both reach the debugger listener because it was already made when the
        // shared-memory listener failed.
        ASSERT_EQ(2u, deliveries.size());
        EXPECT_NE(std::string::npos, deliveries[0].find(") : [error] system call failed: LoadLibrary ["))
            << deliveries[0];
        // Position 0 means the file name follows the "debugger:" prefix directly, with no folder
        // before it. The line number after the bracket is not compared, so the source may change.
        EXPECT_EQ(0u, deliveries[1].find("debugger:kvSharedMemoryLogListener.cpp(")) << deliveries[1];
        EXPECT_NE(std::string::npos, deliveries[1].find(testCase.warning)) << deliveries[1];
    }
}

TEST(kvLogManagerFilter, TheLogFilterOptionSetsTheMaskWhenTheListenersAreMade)
{
    // A reference to the process-wide arguments, so the assignment replaces what the manager will
    // read. The option appears three times, the last time with no value after it, which must
    // neither fail nor change the mask.
    std::vector<std::string>& arguments = KV::kvGetArguments();
    arguments = {"program", "-logfilter", "enable", "-logfilter", "ew", "-logfilter"};
    KV::kvLogListenerFlags = 0;
    ASSERT_EQ(0, KV::kvInitLogManager());
    EXPECT_EQ(40u, KV::kvLogLevelMask);
    EXPECT_EQ(0, KV::kvShutdownLogManager());
    // The mask outlives the manager.
    EXPECT_EQ(40u, KV::kvLogLevelMask);
    // Neither the mask nor the arguments are reset by the shutdown, so the test puts both back;
    // otherwise the tests that follow would run with some levels filtered out.
    KV::kvLogLevelMask = KV::kvLogLevelMaskInitial;
    arguments.clear();
}

TEST(kvLogManagerCount, InitAndShutdownAreCounted)
{
    // Releasing when there is no manager succeeds and changes nothing; the count does not go below
    // zero, or the init calls below would not produce a manager.
    EXPECT_EQ(0, KV::kvShutdownLogManager());
    EXPECT_EQ(nullptr, KV::kvGetLogManager());

    KV::kvLogListenerFlags = 0;
    // With no listener flags nothing opens this path, so it need not exist. It is set to show that
    // the last release clears it.
    KV::kvLogFilePath = L"/nowhere/set/by/hand.log";
    ASSERT_EQ(0, KV::kvInitLogManager());
    kvcLogManager* first = KV::kvGetLogManager();
    ASSERT_NE(nullptr, first);
    // The second init adds a count and keeps the same manager. The count goes 1, 2, then 1 and 0
    // with the two releases, and the manager and flags stay as they are until it reaches 0.
    ASSERT_EQ(0, KV::kvInitLogManager());
    EXPECT_EQ(first, KV::kvGetLogManager());
    EXPECT_EQ(0, KV::kvShutdownLogManager());
    EXPECT_EQ(first, KV::kvGetLogManager());
    EXPECT_EQ(0u, KV::kvLogListenerFlags);
    EXPECT_EQ(0, KV::kvShutdownLogManager());
    EXPECT_EQ(nullptr, KV::kvGetLogManager());
    // The last release puts the flags and the log file path back.
    EXPECT_EQ(KV::kvLogListenerFlagsInitial, KV::kvLogListenerFlags);
    EXPECT_EQ(L"", KV::kvLogFilePath);
    EXPECT_EQ(0, KV::kvShutdownLogManager());
}

TEST(kvLogManagerCount, ConsoleListenerNeedsAManagerAndIsMadeOnce)
{
    // With no manager there is nothing to add the listener to, so the answer is false. Once a
    // manager has its console listener, another call answers true and leaves that listener in
    // place, as the unchanged pointer shows.
    EXPECT_FALSE(KV::addConsoleListener());
    KV::kvLogListenerFlags = KV::kvLogListenerConsole;
    ASSERT_EQ(0, KV::kvInitLogManager());
    KV::kvcConsoleLogListener* console = KV::kvGetLogManager()->getConsoleListener();
    EXPECT_NE(nullptr, console);
    EXPECT_TRUE(KV::addConsoleListener());
    EXPECT_EQ(console, KV::kvGetLogManager()->getConsoleListener());
    EXPECT_EQ(0, KV::kvShutdownLogManager());
}

// Where the file listener's log goes: a fresh folder stands in for the temporary and the
// application-data folders.
class kvLogFilePlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KV::kvnPlatform::kvCreateUniqueTempFolder(L"kvLogFilePlacement", folder_));
        root_ = fs::path(std::string(folder_.begin(), folder_.end()));
        // The "tmp" folder is made but "data" is not: the application-data tests depend on it
        // being absent at the start.
        fs::create_directory(root_ / "tmp");
        // Both variables have to be set before a manager is made, since the log folder is chosen
        // at that time. The holders are members and go with the fixture after TearDown, so the
        // manager is released while the variables still point into the test folder.
        temp_.reset(new KV::kvnTest::kvcScopedEnvironment("TMPDIR", (root_ / "tmp").string()));
        data_.reset(new KV::kvnTest::kvcScopedEnvironment("XDG_DATA_HOME", (root_ / "data").string()));
        std::wstring name;
        // The program's own file name is part of the log file's name and opens the line on stderr,
        // so the expected strings are built from it.
        ASSERT_EQ(0, KV::kvGetExecutableFileName(name));
        moduleFileName_.assign(name.begin(), name.end());
    }
    void TearDown() override
    {
        // Tests end with or without a live manager, so this releases until none is left. The last
        // release also clears the log file path; a path left over would be kept by the next test
        // instead of a new one being chosen.
        while (KV::kvGetLogManager() != nullptr)
            KV::kvShutdownLogManager();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Makes a manager with the file listener and the given extra flags; the log file's path.
    std::string start(std::uint32_t flags)
    {
        // Has to be set for every start, because the last release resets the flags. There must be
        // no manager yet: a further init would merely add a count, and no new path would be
        // chosen.
        KV::kvLogListenerFlags = KV::kvLogListenerFile | flags;
        EXPECT_EQ(0, KV::kvInitLogManager());
        return std::string(KV::kvLogFilePath.begin(), KV::kvLogFilePath.end());
    }
    // Reads through the current manager, so it may be called only after a start and before the
    // shutdown.
    bool hasFileListener() const { return KV::kvGetLogManager()->getFileListener() != nullptr; }
    static std::string contents(const fs::path& path)
    {
        // A file that cannot be opened reads as an empty string, so a missing log shows up as a
        // difference in the comparison.
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Ends with a path separator: the test that sets its own path appends a file name to it
    // directly.
    std::wstring folder_;
    fs::path root_;
    std::string moduleFileName_;
    std::unique_ptr<KV::kvnTest::kvcScopedEnvironment> temp_;
    std::unique_ptr<KV::kvnTest::kvcScopedEnvironment> data_;
};

TEST_F(kvLogFilePlacementTest, LogGoesIntoAFolderOfTheUsersOwnUnderTheTemporaryFolder)
{
    const fs::path expected = root_ / "tmp" / "Brenmoor" / "log" / (moduleFileName_ + ".log");
    // The initial flags: the file listener, and the shared-memory listener, which finds no library.
    EXPECT_EQ(expected.string(), start(KV::kvLogListenerSharedMemory));
    EXPECT_EQ(KV::kvLogListenerFlagsInitial, KV::kvLogListenerFlags);
    ASSERT_TRUE(hasFileListener());
    // The source path uses backslashes, and the log line is expected to keep just the part after
    // the last one, on this platform as well. The contents are read while the manager still lives,
    // so the record must have reached the file by the time log returns.
    KV::kvGetLogManager()->log(0u, KV::kvLogLevelError, 42, ".\\Log\\kvSharedMemoryLogListener", "x");
    EXPECT_EQ("[error] x [kvSharedMemoryLogListener:42]\n", contents(expected));
    // The two folders give access to their owner alone, and the file gives reading and writing to
    // the owner alone.
    EXPECT_EQ(fs::perms::owner_all, fs::status(root_ / "tmp" / "Brenmoor").permissions());
    EXPECT_EQ(fs::perms::owner_all, fs::status(expected.parent_path()).permissions());
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(expected).permissions());
}

TEST_F(kvLogFilePlacementTest, ApplicationDataComesFirstWhenAskedFor)
{
    // The application-data folder itself is made when missing.
    EXPECT_EQ((root_ / "data" / "Brenmoor" / "log" / (moduleFileName_ + ".log")).string(),
              start(KV::kvLogListenerFileInAppData));
    EXPECT_TRUE(hasFileListener());
}

TEST_F(kvLogFilePlacementTest, NextToTheModuleComesBeforeTheTemporaryFolder)
{
    std::wstring executable;
    ASSERT_EQ(0, KV::kvGetExecutablePath(executable));
    // Here ".log" is added to the full path of the executable, so the log lies outside the test
    // folder. TearDown would not clear it away, which is why the test shuts the manager down and
    // removes the file itself.
    const std::string expected = std::string(executable.begin(), executable.end()) + ".log";
    EXPECT_EQ(expected, start(KV::kvLogListenerFileNextToModule));
    EXPECT_TRUE(hasFileListener());
    KV::kvShutdownLogManager();
    fs::remove(expected);
}

TEST_F(kvLogFilePlacementTest, AFolderThatIsNotTheUsersAloneIsPassedOver)
{
    // Application data offers folders that others could swap; the temporary folder is taken.
    fs::create_directories(root_ / "data" / "Brenmoor");
    // Open to every user, so the folder is refused and the search moves on to the temporary folder
    // instead of giving up.
    fs::permissions(root_ / "data" / "Brenmoor", fs::perms::all);
    const std::string inTemp = (root_ / "tmp" / "Brenmoor" / "log" / (moduleFileName_ + ".log")).string();
    EXPECT_EQ(inTemp, start(KV::kvLogListenerFileInAppData));
    EXPECT_TRUE(hasFileListener());
    // Without this release the next start would find the old manager and its path, and the second
    // half would check nothing new.
    KV::kvShutdownLogManager();

    fs::remove_all(root_ / "data");
    fs::create_directories(root_ / "data" / "elsewhere");
    // The link leads to a folder that would be usable in itself, so the refusal is due to the
    // link. The empty target checked at the end shows that nothing was made through it.
    fs::create_directory_symlink(root_ / "data" / "elsewhere", root_ / "data" / "Brenmoor");
    EXPECT_EQ(inTemp, start(KV::kvLogListenerFileInAppData));
    EXPECT_TRUE(hasFileListener());
    EXPECT_TRUE(fs::is_empty(root_ / "data" / "elsewhere"));
}

struct kvcSharedFolderCase {
    const char* name;
    enum class Kind { openToEveryone, openToTheGroup, link, file } kind;
};

TEST_F(kvLogFilePlacementTest, ASharedFolderThatIsNotTheUsersAloneSendsTheLogToTheUsersOwn)
{
    using Kind = kvcSharedFolderCase::Kind;
    const kvcSharedFolderCase cases[] = {
        {"a folder every user may write into", Kind::openToEveryone},
        {"a folder the group may write into", Kind::openToTheGroup},
        {"a link to a folder", Kind::link},
        {"a file", Kind::file},
    };
    const fs::path shared = root_ / "tmp" / "Brenmoor";
    // The second choice carries the effective user id, for example "Brenmoor-1000" for user 1000,
    // so different users do not meet in the same folder.
    const fs::path own = root_ / "tmp" / ("Brenmoor-" + std::to_string(KV::kvnPlatform::kvEffectiveUserId()));
    for (const kvcSharedFolderCase& sharedCase : cases) {
        // TMPDIR keeps naming the same path, so the folder can be removed and made again for each
        // case, leaving nothing from the case before.
        fs::remove_all(root_ / "tmp");
        fs::remove_all(root_ / "elsewhere");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "elsewhere");
        switch (sharedCase.kind) {
        case Kind::openToEveryone:
        case Kind::openToTheGroup:
            fs::create_directory(shared);
            // The two cases differ in whether other users may write as well as the group. Either
            // one is enough for a refusal.
            fs::permissions(shared, sharedCase.kind == Kind::openToEveryone
                                        ? fs::perms::all
                                        : fs::perms::owner_all | fs::perms::group_all);
            break;
        case Kind::link:
            fs::create_directory_symlink(root_ / "elsewhere", shared);
            break;
        case Kind::file:
            std::ofstream(shared) << "in the way";
            break;
        }
        const fs::path expected = own / "log" / (moduleFileName_ + ".log");
        EXPECT_EQ(expected.string(), start(KV::kvLogListenerSharedMemory)) << sharedCase.name;
        ASSERT_TRUE(hasFileListener()) << sharedCase.name;
        KV::kvGetLogManager()->log(0u, KV::kvLogLevelError, 7, "a.cpp", "x");
        EXPECT_EQ("[error] x [a.cpp:7]\n", contents(expected)) << sharedCase.name;
        EXPECT_EQ(fs::perms::owner_all, fs::status(own).permissions()) << sharedCase.name;
        EXPECT_EQ(fs::perms::owner_all, fs::status(expected.parent_path()).permissions()) << sharedCase.name;
        // Nothing was written into the shared folder or through it.
        if (sharedCase.kind != Kind::file) {
            // For the link case this looks through the link, so it checks the folder it leads to.
            // A plain file is left out because is_empty would test its size, and it has content.
            EXPECT_TRUE(fs::is_empty(shared)) << sharedCase.name;
        }
        KV::kvShutdownLogManager();
    }
}

TEST_F(kvLogFilePlacementTest, WithNoUsableFolderThereIsNoFileListener)
{
    // Neither the shared folder nor the user's own can be used.
    fs::create_directories(root_ / "elsewhere");
    // Both names the search would try are links, so no candidate is left and the path stays empty.
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "tmp" / "Brenmoor");
    fs::create_directory_symlink(root_ / "elsewhere",
                                 root_ / "tmp" / ("Brenmoor-" + std::to_string(KV::kvnPlatform::kvEffectiveUserId())));
    EXPECT_EQ("", start(0));
    EXPECT_FALSE(hasFileListener());
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    // The program goes on: logging still works for the listeners there are.
    KV::kvGetLogManager()->log(0u, KV::kvLogLevelError, 1, "a.cpp", "x");
}

// What stands where a log folder would be made.
enum class kvcFolderInTheWay { ofAnotherUser, openToEveryone, openToTheGroup, link, file };

struct kvcRefusedFolder {
    std::string folder; // under the temporary folder
    kvcFolderInTheWay entry;
    const char* reason;
};

// The order matters, since the expected line lists the folders in the order of this vector.
struct kvcRefusedFoldersCase {
    const char* name;
    std::vector<kvcRefusedFolder> refused; // in the order they are tried
};

TEST_F(kvLogFilePlacementTest, TheLineWithoutALogFileNamesEachFolderRefusedAndWhy)
{
    using Entry = kvcFolderInTheWay;
    // Giving a folder to another user takes root rights, so this decides whether the ownership
    // cases can run.
    const bool asRoot = KV::kvnPlatform::kvEffectiveUserId() == 0;
    const std::string own = "Brenmoor-" + std::to_string(KV::kvnPlatform::kvEffectiveUserId());
    const char* const ofAnotherUser = "owned by another user";
    const char* const openToOthers = "open to others (group- or world-writable)";
    // The last case puts the obstacle one level down: the outer folders are acceptable, and the
    // line must then name the "log" folder inside rather than its parent.
    const std::vector<kvcRefusedFoldersCase> cases = {
        {"both of another user",
         {{"Brenmoor", Entry::ofAnotherUser, ofAnotherUser}, {own, Entry::ofAnotherUser, ofAnotherUser}}},
        {"both open to everyone",
         {{"Brenmoor", Entry::openToEveryone, openToOthers}, {own, Entry::openToEveryone, openToOthers}}},
        {"both open to the group",
         {{"Brenmoor", Entry::openToTheGroup, openToOthers}, {own, Entry::openToTheGroup, openToOthers}}},
        {"both links", {{"Brenmoor", Entry::link, "a link"}, {own, Entry::link, "a link"}}},
        {"both files", {{"Brenmoor", Entry::file, "not a folder"}, {own, Entry::file, "not a folder"}}},
        {"each its own reason",
         {{"Brenmoor", Entry::ofAnotherUser, ofAnotherUser}, {own, Entry::link, "a link"}}},
        {"the log folders inside",
         {{"Brenmoor/log", Entry::file, "not a folder"}, {own + "/log", Entry::openToEveryone, openToOthers}}},
    };
    bool passedOver = false;
    for (const kvcRefusedFoldersCase& refusedCase : cases) {
        fs::remove_all(root_ / "tmp");
        fs::remove_all(root_ / "elsewhere");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "elsewhere");
        bool needsRoot = false;
        std::string places;
        for (const kvcRefusedFolder& refused : refusedCase.refused) {
            const fs::path folder = root_ / "tmp" / refused.folder;
            fs::create_directories(folder.parent_path());
            // For the "log" entries the parent is itself a folder the search examines. Setting its
            // permissions explicitly keeps the umask from making it the one refused.
            fs::permissions(folder.parent_path(), fs::perms::owner_all);
            switch (refused.entry) {
            case Entry::ofAnotherUser:
                needsRoot = true;
                fs::create_directory(folder);
                // Owner-only permissions leave the ownership as the sole reason for refusal.
                fs::permissions(folder, fs::perms::owner_all);
                if (asRoot) {
                    ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534)) << refusedCase.name;
                }
                break;
            case Entry::openToEveryone:
            case Entry::openToTheGroup:
                fs::create_directory(folder);
                fs::permissions(folder, refused.entry == Entry::openToEveryone
                                            ? fs::perms::all
                                            : fs::perms::owner_all | fs::perms::group_all);
                break;
            case Entry::link:
                fs::create_directory_symlink(root_ / "elsewhere", folder);
                break;
            case Entry::file:
                std::ofstream(folder) << "in the way";
                break;
            }
            // Builds the part in brackets as the line should show it, each folder with a closing
            // slash and its reason, joined by commas: "<tmp>/Brenmoor/: a link,
            // <tmp>/Brenmoor-1000/: a link" for two links and user 1000.
            places += (places.empty() ? "" : ", ") + folder.string() + "/: " + refused.reason;
        }
        // Without root the folder still belongs to the current user and would be accepted, so the
        // case cannot be checked. It is noted and the rest go on.
        if (needsRoot && !asRoot) {
            passedOver = true;
            continue;
        }
        // Has to begin before the manager is made, as the line is written during that call. Google
        // Test allows one capture of stderr at a time, so it is ended below before the next case
        // starts another.
        testing::internal::CaptureStderr();
        EXPECT_EQ("", start(0)) << refusedCase.name;
        EXPECT_EQ(moduleFileName_ + ": no log file (" + places + "); logging goes on without one\n",
                  testing::internal::GetCapturedStderr())
            << refusedCase.name;
        EXPECT_FALSE(hasFileListener()) << refusedCase.name;
        EXPECT_TRUE(fs::is_empty(root_ / "elsewhere")) << refusedCase.name;
        KV::kvShutdownLogManager();
    }
    // Skipping ends the test at once, so it comes after the loop, when the cases that could run
    // have been checked.
    if (passedOver)
        GTEST_SKIP() << "a folder of another user needs root to make; those cases were passed over";
}

TEST_F(kvLogFilePlacementTest, ASystemErrorNamesTheFolderThatFailedWithTheSystemsText)
{
    // A temporary folder that does not exist: neither folder can be made in it.
    const fs::path missing = root_ / "missing";
    // Overrides the fixture's own setting of the variable for this test. As a local it goes before
    // the fixture's holder does, so the values are put back in reverse order.
    KV::kvnTest::kvcScopedEnvironment temp("TMPDIR", missing.string());
    // Copied into a string at once, because a later strerror call may overwrite the buffer it
    // returns.
    const std::string reason = std::strerror(ENOENT);
    const std::string own = "Brenmoor-" + std::to_string(KV::kvnPlatform::kvEffectiveUserId());
    testing::internal::CaptureStderr();
    EXPECT_EQ("", start(0));
    // The missing temporary folder is not made, unlike the application-data folder, so both
    // attempts fail with the same system error, and each is listed with its own path.
    EXPECT_EQ(moduleFileName_ + ": no log file (" + (missing / "Brenmoor/").string() + ": " + reason + ", " +
                  (missing / own).string() + "/: " + reason + "); logging goes on without one\n",
              testing::internal::GetCapturedStderr());
    EXPECT_FALSE(hasFileListener());
}

TEST_F(kvLogFilePlacementTest, ALogFileThatIsALinkIsNeverFollowed)
{
    const fs::path logFolder = root_ / "tmp" / "Brenmoor" / "log";
    fs::create_directories(logFolder);
    // Both folders are given owner-only permissions so that they pass the checks and the link in
    // place of the log file is the one obstacle.
    fs::permissions(root_ / "tmp" / "Brenmoor", fs::perms::owner_all);
    fs::permissions(logFolder, fs::perms::owner_all);
    std::ofstream(root_ / "victim") << "keep";
    fs::create_symlink(root_ / "victim", logFolder / (moduleFileName_ + ".log"));
    testing::internal::CaptureStderr();
    // The path was already chosen when opening failed, so it is still reported here. A path that
    // is set does not prove that there is a file listener.
    EXPECT_EQ((logFolder / (moduleFileName_ + ".log")).string(), start(0));
    // The file that would not open is named, with the system's text.
    EXPECT_EQ(moduleFileName_ + ": no log file (" + (logFolder / (moduleFileName_ + ".log")).string() + ": " +
                  std::strerror(ELOOP) + "); logging goes on without one\n",
              testing::internal::GetCapturedStderr());
    EXPECT_FALSE(hasFileListener());
    // Shows that the link's target was neither cut to nothing nor added to.
    EXPECT_EQ("keep", contents(root_ / "victim"));
}

TEST_F(kvLogFilePlacementTest, APathSetBeforehandIsKept)
{
    // Must be set before the start, since the search for a folder happens only when the path is
    // empty. The application-data flag is given as well, to show that the path set by hand wins
    // over it.
    KV::kvLogFilePath = folder_ + L"chosen.log";
    EXPECT_EQ((root_ / "chosen.log").string(), start(KV::kvLogListenerFileInAppData));
    EXPECT_TRUE(hasFileListener());
    EXPECT_FALSE(fs::exists(root_ / "tmp" / "Brenmoor"));
}

} // namespace
