// The profiler: named, nested code scopes measured per frame. Each path of scope names is a node
// under the root "root"; a node counts its entries and milliseconds in the current frame. At each
// frame boundary the figures are cleared and nodes idle for more than 100 frames are dropped.
// Used by one thread; no lock.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "System/kvTimer.h"

namespace KV {

class kvcProfilerNode {
public:
    kvcProfilerNode(const std::string& name, kvcProfilerNode* parent);
    // Children point at their parent, so a node keeps its place: no copies, no moves.
    kvcProfilerNode(const kvcProfilerNode&) = delete;
    kvcProfilerNode& operator=(const kvcProfilerNode&) = delete;

    // Same name under the same parent.
    bool operator==(const kvcProfilerNode& other) const { return name_ == other.name_ && parent_ == other.parent_; }

    const std::string& name() const { return name_; }
    kvcProfilerNode* parent() const { return parent_; }
    int hits() const { return hits_; }
    std::uint8_t idleFrames() const { return idleFrames_; }
    int depth() const { return depth_; }
    double time() const { return time_; }
    std::list<kvcProfilerNode>& children() { return children_; }
    const std::list<kvcProfilerNode>& children() const { return children_; }

private:
    friend class kvcProfiler;
    friend class NextFrameTN;

    std::string name_;
    kvcProfilerNode* parent_;
    int hits_ = 0;
    std::uint8_t idleFrames_ = 0;
    int depth_ = 0;
    double time_ = 0.0;
    kvcTimer stamp_;
    std::list<kvcProfilerNode> children_;
};

class kvcProfiler {
public:
    // Visit results: go into the children, skip them, stop the walk.
    enum { visitChildren = 0, skipChildren = 1, stopWalk = 2 };

    class TraverseNode {
    public:
        virtual ~TraverseNode() = default;
        virtual int preVisit(kvcProfilerNode& node) = 0;
        virtual int postVisit(kvcProfilerNode& node);
    };

    // Frame boundaries a node may pass without a hit before it is dropped.
    static constexpr int maxIdleFrames = 100;

    kvcProfiler();
    kvcProfiler(const kvcProfiler&) = delete;
    kvcProfiler& operator=(const kvcProfiler&) = delete;

    // Makes the root the current node.
    void initialize();

    // Paired like brackets. Without a current node (not initialised) they do nothing; an
    // endScope with no scope open is ignored.
    void beginScope(const char* name);
    void endScope();
    // Clears the figures below the root and drops nodes idle too long; open scopes stay.
    void nextFrame();
    // Drops every node below the root; the root becomes current.
    void resetProfiler();

    kvcProfilerNode& root() { return root_; }
    kvcProfilerNode* current() const { return current_; }

private:
    kvcProfilerNode root_;
    kvcProfilerNode* current_ = nullptr;
};

// The frame-boundary visitor: clears a node's figures, or queues it for removal when it has been
// idle for too long (an open scope is never idle).
class NextFrameTN : public kvcProfiler::TraverseNode {
public:
    int preVisit(kvcProfilerNode& node) override;
    // Erases the queued nodes from their parents, with their subtrees.
    void removeQueued();

private:
    std::vector<kvcProfilerNode*> queued_;
};

// Depth first: 2 when a visitor stopped the walk, else 0.
int kvTraverseProfilerTree(kvcProfilerNode& node, kvcProfiler::TraverseNode& visitor);

// The process-wide profiler of the core start-up; null for none.
kvcProfiler* kvGetProfiler();
// Returns the previous one; for the core start-up and shut-down and for tests.
kvcProfiler* kvSetProfiler(kvcProfiler* profiler);

} // namespace KV
