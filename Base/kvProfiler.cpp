// The profiler tree and its walks.
#include "Base/kvProfiler.h"

#include <atomic>

namespace KV {

namespace {
// Times nested scopes as a tree and clears the figures once per frame. beginScope moves current_
// down to a child, making it on first use, and endScope moves it back up, so the calls must pair.
// nextFrame sends NextFrameTN over the tree and erases what it queued. Scopes are ignored until
// initialize or resetProfiler has set current_. theProfiler only publishes an instance; swapping
// it frees nothing.
std::atomic<kvcProfiler*> theProfiler {nullptr};
}

kvcProfilerNode::kvcProfilerNode(const std::string& name, kvcProfilerNode* parent)
    : name_(name)
    , parent_(parent)
{
    stamp_.start();
}

int kvcProfiler::TraverseNode::postVisit(kvcProfilerNode&)
{
    return visitChildren;
}

kvcProfiler::kvcProfiler()
    : root_("root", nullptr)
{
}

void kvcProfiler::initialize()
{
    current_ = &root_;
}

void kvcProfiler::beginScope(const char* name)
{
    if (current_ == nullptr || name == nullptr)
        return;
    // A scope entered again inside itself counts on the same node.
    if (current_->name_ != name) {
        kvcProfilerNode* child = nullptr;
        for (kvcProfilerNode& candidate : current_->children_) {
            if (candidate.name_ == name) {
                child = &candidate;
                break;
            }
        }
        if (child == nullptr) {
            current_->children_.emplace_back(name, current_);
            child = &current_->children_.back();
        }
        current_ = child;
    }
    ++current_->hits_;
    // Only the outermost entry starts the stamp. Entering "A" twice in a row gives depth 2; the
    // first endScope lowers it to 1 and returns, the second adds the time once.
    if (current_->depth_++ == 0)
        current_->stamp_.start();
}

void kvcProfiler::endScope()
{
    // The root has no scope to close and no parent to return to.
    if (current_ == nullptr || current_->parent_ == nullptr)
        return;
    if (--current_->depth_ > 0)
        return;
    current_->time_ += current_->stamp_.getElapsed();
    current_ = current_->parent_;
}

void kvcProfiler::nextFrame()
{
    NextFrameTN visitor;
    for (kvcProfilerNode& child : root_.children_)
        kvTraverseProfilerTree(child, visitor);
    // Erasing waits until the walk is over, because the walk iterates over the very lists the
    // nodes sit in.
    visitor.removeQueued();
}

void kvcProfiler::resetProfiler()
{
    root_.children_.clear();
    // The clear may have destroyed the node current_ pointed to. Scopes still open then end at the
    // root, where endScope ignores them.
    current_ = &root_;
}

int NextFrameTN::preVisit(kvcProfilerNode& node)
{
    if (node.hits_ > 0 || node.depth_ > 0) {
        node.idleFrames_ = 0;
    } else if (++node.idleFrames_ > kvcProfiler::maxIdleFrames) {
        // The 100th idle boundary in a row still keeps the node; the 101st queues it. Skipping the
        // children keeps them out of the queue, where erasing this node would leave their pointers
        // dangling.
        queued_.push_back(&node);
        return kvcProfiler::skipChildren;
    }
    node.hits_ = 0;
    node.time_ = 0.0;
    return kvcProfiler::visitChildren;
}

void NextFrameTN::removeQueued()
{
    for (kvcProfilerNode* node : queued_) {
        // Copied first: the node itself goes with the first match.
        kvcProfilerNode* const parent = node->parent_;
        const std::string name = node->name_;
        parent->children_.remove_if(
            [parent, &name](const kvcProfilerNode& child) { return child.parent_ == parent && child.name_ == name; });
    }
    queued_.clear();
}

int kvTraverseProfilerTree(kvcProfilerNode& node, kvcProfiler::TraverseNode& visitor)
{
    const int answer = visitor.preVisit(node);
    if (answer == kvcProfiler::stopWalk)
        return kvcProfiler::stopWalk;
    if (answer == kvcProfiler::visitChildren) {
        for (kvcProfilerNode& child : node.children())
            if (kvTraverseProfilerTree(child, visitor) == kvcProfiler::stopWalk)
                return kvcProfiler::stopWalk;
    }
    // postVisit also runs when the children were skipped, but not once a stop has come from below.
    return visitor.postVisit(node) == kvcProfiler::stopWalk ? kvcProfiler::stopWalk : 0;
}

kvcProfiler* kvGetProfiler()
{
    return theProfiler.load();
}

kvcProfiler* kvSetProfiler(kvcProfiler* profiler)
{
    return theProfiler.exchange(profiler);
}

} // namespace KV
