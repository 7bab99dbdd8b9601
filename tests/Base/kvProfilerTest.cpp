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
        ASSERT_EQ(0, kvcTimer::initFrequency());
        profiler.initialize();
    }

    // "a(2) b(1)" style outline of the tree below the root, depth first.
    std::string outline()
    {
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
        for (kvcProfilerNode& child : profiler.root().children())
            kvTraverseProfilerTree(child, visitor);
        return visitor.text;
    }

    kvcProfilerNode& child(kvcProfilerNode& node, std::size_t index)
    {
        auto position = node.children().begin();
        std::advance(position, index);
        return *position;
    }

    kvcProfiler profiler;
};

void spin()
{
    kvcTimer timer;
    timer.start();
    while (timer.getElapsed() <= 0.0) { }
}

TEST_F(kvProfilerTest, ScopeCountsItsHitAndTimeAndReturnsToTheRoot)
{
    profiler.beginScope("a");
    spin();
    profiler.endScope();
    EXPECT_EQ("a(1)[]", outline());
    EXPECT_GT(child(profiler.root(), 0).time(), 0.0);
    EXPECT_EQ(&profiler.root(), profiler.current());
}

TEST_F(kvProfilerTest, RecursiveScopeCountsOnOneNodeAndIsTimedOnce)
{
    profiler.beginScope("a");
    profiler.beginScope("a");
    spin();
    profiler.endScope();
    kvcProfilerNode& node = child(profiler.root(), 0);
    EXPECT_EQ(0.0, node.time()); // the inner end adds nothing
    EXPECT_EQ(&node, profiler.current());
    profiler.endScope();
    EXPECT_EQ("a(2)[]", outline());
    EXPECT_GT(node.time(), 0.0);
    EXPECT_EQ(&profiler.root(), profiler.current());
}

TEST_F(kvProfilerTest, SameNameOnAnotherPathIsAnotherNode)
{
    profiler.beginScope("a");
    profiler.beginScope("b");
    profiler.endScope();
    profiler.endScope();
    profiler.beginScope("b");
    profiler.endScope();
    profiler.beginScope("a");
    profiler.endScope();
    EXPECT_EQ("a(2)[b(1)[]]b(1)[]", outline());
}

TEST_F(kvProfilerTest, EndScopeAtTheRootAndScopesBeforeStartAreIgnored)
{
    profiler.endScope();
    profiler.endScope();
    EXPECT_EQ(&profiler.root(), profiler.current());
    profiler.beginScope("a");
    profiler.endScope();
    EXPECT_EQ("a(1)[]", outline());

    kvcProfiler notStarted;
    notStarted.beginScope("a");
    notStarted.endScope();
    EXPECT_TRUE(notStarted.root().children().empty());
    EXPECT_EQ(nullptr, notStarted.current());
}

TEST_F(kvProfilerTest, FrameBoundaryClearsFiguresBelowTheRoot)
{
    profiler.beginScope("a");
    profiler.beginScope("b");
    spin();
    profiler.endScope();
    profiler.endScope();
    profiler.nextFrame();
    EXPECT_EQ("a(0)[b(0)[]]", outline());
    EXPECT_EQ(0.0, child(profiler.root(), 0).time());
    EXPECT_EQ(0.0, child(child(profiler.root(), 0), 0).time());
}

TEST_F(kvProfilerTest, IdleNodeSurvivesOneHundredFramesAndGoesAtTheNext)
{
    profiler.beginScope("a");
    profiler.beginScope("b");
    profiler.endScope();
    profiler.endScope();
    profiler.beginScope("busy");
    profiler.endScope();
    kvcProfilerNode* busy = &child(profiler.root(), 1);
    for (int frame = 0; frame < 101; ++frame) {
        profiler.nextFrame(); // the first boundary ends the frame that had the hits
        profiler.beginScope("busy");
        profiler.endScope();
    }
    EXPECT_EQ("a(0)[b(0)[]]busy(1)[]", outline());
    EXPECT_EQ(100, child(profiler.root(), 0).idleFrames());
    profiler.nextFrame();
    EXPECT_EQ("busy(0)[]", outline());
    EXPECT_EQ(busy, &child(profiler.root(), 0)); // siblings keep their address
}

TEST_F(kvProfilerTest, OpenScopeIsNeverPruned)
{
    profiler.beginScope("open");
    profiler.beginScope("inner");
    for (int frame = 0; frame < 150; ++frame)
        profiler.nextFrame();
    EXPECT_EQ("open(0)[inner(0)[]]", outline());
    profiler.endScope();
    profiler.endScope();
    EXPECT_EQ(&profiler.root(), profiler.current());
}

TEST_F(kvProfilerTest, ResetDropsEveryNodeAndTheRootBecomesCurrent)
{
    profiler.beginScope("a");
    profiler.beginScope("b");
    profiler.resetProfiler();
    EXPECT_TRUE(profiler.root().children().empty());
    EXPECT_EQ(&profiler.root(), profiler.current());
}

TEST_F(kvProfilerTest, WalkSkipsOrStopsAsTheVisitorAnswers)
{
    for (const char* name : {"a", "b", "c"}) {
        profiler.beginScope(name);
        profiler.beginScope("inner");
        profiler.endScope();
        profiler.endScope();
    }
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
    EXPECT_EQ(2, kvTraverseProfilerTree(profiler.root(), fromRoot));
    EXPECT_EQ((std::vector<std::string> {"root", "a", "b"}), fromRoot.visited);

    struct StopAfter : kvcProfiler::TraverseNode {
        int preVisit(kvcProfilerNode&) override { return kvcProfiler::visitChildren; }
        int postVisit(kvcProfilerNode& node) override
        {
            return node.name() == "inner" ? kvcProfiler::stopWalk : kvcProfiler::visitChildren;
        }
    } stopAfter;
    EXPECT_EQ(2, kvTraverseProfilerTree(child(profiler.root(), 2), stopAfter));
    Recorder onC;
    EXPECT_EQ(0, kvTraverseProfilerTree(child(profiler.root(), 2), onC));
    EXPECT_EQ((std::vector<std::string> {"c", "inner"}), onC.visited);
}

} // namespace

} // namespace KV
