// The core's start-up and shut-down: one call makes every process-wide core service in a fixed
// order, one call releases them again. Nested users share the services: each start is matched by
// a stop, and only the last stop releases what the starts made.
#pragma once

#include "Base/kvDebugHelp.h"

namespace KV {

class kvcSystemInfo;

// 0, or the error of the first essential step that failed (the log manager, the system record,
// the profiler, the camera base binder). A start that failed after the log manager still counts
// as a start: what it made stays, and a later start makes the rest. A failed dump writer or debug
// help only logs a warning.
int kvStartMainModule();
// Always 0; without a start not yet stopped it does nothing. Only the last stop releases the
// services, all of them.
int kvStopMainModule();

// Counted services: the first create makes the service, later ones only count; the release that
// brings the count to 0 destroys it. A create that fails changes no count.
// 0, -6, or the error of kvStartSystem (timer or thread layer, -2). The release is always 0.
int kvInitSystem();
int kvShutdownSystem();
// 0, -6, or the error of kvcDebugHelp::initDebugHelp. The release is always 0.
int kvInitDebugHelp();
int kvShutdownDebugHelp();
// 0 or -6; the root becomes the current node. The release is always 0.
int kvInitProfiler();
int kvShutdownProfiler();

// The process-wide instances; null when none exists.
kvcSystemInfo* kvGetSystemInfo();
kvcDebugHelp* kvGetDebugHelp();

// Where the next process-wide debug help takes its functions from; returns the previous source.
// Tests hand in one that finds nothing.
kvDebugHelpSource kvSetDebugHelpSource(kvDebugHelpSource source);

} // namespace KV
