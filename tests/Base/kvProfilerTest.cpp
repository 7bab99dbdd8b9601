// The profiler tree: scopes, recursion, frames, pruning and walks.
#include "Base/kvProfiler.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace KV {

namespace {

// Children hold their parent's address: a copied node would point into the original tree.
static_assert(!std::is_copy_constructible<kvcProfilerNode>::value, "profiler nodes cannot be copied");
static_assert(!std::is_copy_assignable<kvcProfilerNode>::value, "profiler nodes cannot be copied");

class kvProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock's frequency has to be known before a scope is timed. A failure here ends the
        // set-up, and the test body is not run.
        ASSERT_EQ(0, kvcTimer::initFrequency());
        profiler_.initialize();
    }

    // "a(2) b(1)" style outline of the tree below the root, depth first.
    std::string outline()
    {
        // The text is built in two halves: preVisit writes the name, the hits and the opening
        // bracket, and postVisit closes the bracket after the children. One scope "a" that holds
        // "b" gives "a(1)[b(1)[]]".
        struct Outline : kvcProfiler::TraverseNode {
            std::string text;
            int preVisit(kvcProfilerNode& node) override
            {
                text += node.name() + "(" + std::to_string(node.hits()) + ")[";
                return kvcProfiler::visitChildren;
            }
            int postVisit(kvcProfilerNode&) override
            {
                text += "]";
                return kvcProfiler::visitChildren;
            }
        } visitor;
        // The walk starts at each child of the root, so the root does not appear in the text.
        for (kvcProfilerNode& child : profiler_.root().children())
            kvTraverseProfilerTree(child, visitor);
        return visitor.text;
    }

    kvcProfilerNode& child(kvcProfilerNode& node, std::size_t index)
    {
        auto position = node.children().begin();
        // Stepping an iterator asks no index access of the children's container. The index must be
        // below the number of children, as nothing checks it.
        std::advance(position, index);
        return *position;
    }

    kvcProfiler profiler_;
};

// Waits until the timer itself shows a time above zero, so checks such as time() > 0 do not depend
// on how coarse the clock is.
void spin()
{
    kvcTimer timer;
    timer.start();
    while (timer.getElapsed() <= 0.0) { }
}

TEST_F(kvProfilerTest, ScopeCountsItsHitAndTimeAndReturnsToTheRoot)
{
    profiler_.beginScope("a");
    spin();
    profiler_.endScope();
    EXPECT_EQ("a(1)[]", outline());
    EXPECT_GT(child(profiler_.root(), 0).time(), 0.0);
    EXPECT_EQ(&profiler_.root(), profiler_.current());
}

TEST_F(kvProfilerTest, RecursiveScopeCountsOnOneNodeAndIsTimedOnce)
{
    profiler_.beginScope("a");
    // A scope opened inside a scope of the same name gets no child node; the one node counts two
    // hits and stays current until the outer end. Its time is added once, as adding the inner
    // stretch too would count it twice.
    profiler_.beginScope("a");
    spin();
    profiler_.endScope();
    kvcProfilerNode& node = child(profiler_.root(), 0);
    EXPECT_EQ(0.0, node.time()); // the inner end adds nothing
    EXPECT_EQ(&node, profiler_.current());
    profiler_.endScope();
    EXPECT_EQ("a(2)[]", outline());
    EXPECT_GT(node.time(), 0.0);
    EXPECT_EQ(&profiler_.root(), profiler_.current());
}

TEST_F(kvProfilerTest, SameNameOnAnotherPathIsAnotherNode)
{
    profiler_.beginScope("a");
    profiler_.beginScope("b");
    profiler_.endScope();
    profiler_.endScope();
    profiler_.beginScope("b");
    profiler_.endScope();
    profiler_.beginScope("a");
    profiler_.endScope();
    // "b" below "a" and "b" below the root keep separate counts, while the second "a" finds its
    // old node again and raises it to 2.
    EXPECT_EQ("a(2)[b(1)[]]b(1)[]", outline());
}

TEST_F(kvProfilerTest, EndScopeAtTheRootAndScopesBeforeStartAreIgnored)
{
    profiler_.endScope();
    profiler_.endScope();
    EXPECT_EQ(&profiler_.root(), profiler_.current());
    profiler_.beginScope("a");
    profiler_.endScope();
    EXPECT_EQ("a(1)[]", outline());

    // Without initialize() there is no current node, and scopes leave no trace instead of failing.
    kvcProfiler notStarted;
    notStarted.beginScope("a");
    notStarted.endScope();
    EXPECT_TRUE(notStarted.root().children().empty());
    EXPECT_EQ(nullptr, notStarted.current());
}

TEST_F(kvProfilerTest, FrameBoundaryClearsFiguresBelowTheRoot)
{
    profiler_.beginScope("a");
    profiler_.beginScope("b");
    spin();
    profiler_.endScope();
    profiler_.endScope();
    profiler_.nextFrame();
    // The nodes stay and just their figures are cleared, so the shape of the tree lasts from one
    // frame to the next.
    EXPECT_EQ("a(0)[b(0)[]]", outline());
    EXPECT_EQ(0.0, child(profiler_.root(), 0).time());
    EXPECT_EQ(0.0, child(child(profiler_.root(), 0), 0).time());
}

TEST_F(kvProfilerTest, IdleNodeSurvivesOneHundredFramesAndGoesAtTheNext)
{
    profiler_.beginScope("a");
    profiler_.beginScope("b");
    profiler_.endScope();
    profiler_.endScope();
    profiler_.beginScope("busy");
    profiler_.endScope();
    // The address is kept to show that removing the sibling in front of it does not move this
    // node; its own children hold its address as their parent.
    kvcProfilerNode* busy = &child(profiler_.root(), 1);
    // The first boundary ends the frame with the hits, and the other 100 count as idle, which
    // gives idleFrames() 100. The node goes at the next boundary and takes "b" with it. "busy" is
    // hit after each boundary in the loop, so it stays.
    for (int frame = 0; frame < 101; ++frame) {
        profiler_.nextFrame(); // the first boundary ends the frame that had the hits
        profiler_.beginScope("busy");
        profiler_.endScope();
    }
    EXPECT_EQ("a(0)[b(0)[]]busy(1)[]", outline());
    EXPECT_EQ(100, child(profiler_.root(), 0).idleFrames());
    profiler_.nextFrame();
    EXPECT_EQ("busy(0)[]", outline());
    EXPECT_EQ(busy, &child(profiler_.root(), 0)); // siblings keep their address
}

TEST_F(kvProfilerTest, OpenScopeIsNeverPruned)
{
    profiler_.beginScope("open");
    profiler_.beginScope("inner");
    // 150 idle frames are well past the limit of 100. Both nodes are still open, and removing them
    // would leave the current node pointing to a deleted one.
    for (int frame = 0; frame < 150; ++frame)
        profiler_.nextFrame();
    EXPECT_EQ("open(0)[inner(0)[]]", outline());
    profiler_.endScope();
    profiler_.endScope();
    EXPECT_EQ(&profiler_.root(), profiler_.current());
}

TEST_F(kvProfilerTest, ResetDropsEveryNodeAndTheRootBecomesCurrent)
{
    profiler_.beginScope("a");
    profiler_.beginScope("b");
    // Both scopes are still open here, so the current node is among those dropped; it has to move
    // to the root in the same step.
    profiler_.resetProfiler();
    EXPECT_TRUE(profiler_.root().children().empty());
    EXPECT_EQ(&profiler_.root(), profiler_.current());
}

TEST_F(kvProfilerTest, WalkSkipsOrStopsAsTheVisitorAnswers)
{
    for (const char* name : {"a", "b", "c"}) {
        profiler_.beginScope(name);
        profiler_.beginScope("inner");
        profiler_.endScope();
        profiler_.endScope();
    }
    // Has no postVisit of its own, so the walk relies on the base class's answer there, which lets
    // it go on.
    struct Recorder : kvcProfiler::TraverseNode {
        std::vector<std::string> visited;
        int preVisit(kvcProfilerNode& node) override
        {
            visited.push_back(node.name());
            if (node.name() == "a")
                return kvcProfiler::skipChildren;
            if (node.name() == "b")
                return kvcProfiler::stopWalk;
            return kvcProfiler::visitChildren;
        }
    };
    Recorder fromRoot;
    EXPECT_EQ(2, kvTraverseProfilerTree(profiler_.root(), fromRoot));
    // "inner" below "a" is missing because of skipChildren, which leaves the siblings alone.
    // stopWalk at "b" ends the whole walk, so "c" is never reached and the caller gets 2.
    EXPECT_EQ((std::vector<std::string> {"root", "a", "b"}), fromRoot.visited);

    struct StopAfter : kvcProfiler::TraverseNode {
        int preVisit(kvcProfilerNode&) override { return kvcProfiler::visitChildren; }
        int postVisit(kvcProfilerNode& node) override
        {
            // A stop may also come after a node's children were visited; it ends the walk with the
            // same result as a stop from preVisit.
            return node.name() == "inner" ? kvcProfiler::stopWalk : kvcProfiler::visitChildren;
        }
    } stopAfter;
    EXPECT_EQ(2, kvTraverseProfilerTree(child(profiler_.root(), 2), stopAfter));
    Recorder onC;
    // A walk that nobody stops answers 0. It can start at any node and then covers that node and
    // what lies below it.
    EXPECT_EQ(0, kvTraverseProfilerTree(child(profiler_.root(), 2), onC));
    EXPECT_EQ((std::vector<std::string> {"c", "inner"}), onC.visited);
}

} // namespace

} // namespace KV
