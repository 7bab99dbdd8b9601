// The start-up report: the timer and thread layer made ready, the system record filled, and the
// build's configuration and the machine written into the log as plain text lines.
#pragma once

namespace KV {

class kvcSystemInfo;

// The build's facts, 25 lines, fixed when the core is compiled.
void kvPrintBuildConfiguration();

// Timer frequency, thread layer, processor count and system name into the record, then the two
// blocks and a closing line of 43 dashes. 0, or -2 (before anything is printed) when the timer
// or the thread layer cannot start.
int kvStartSystem(kvcSystemInfo& systemInfo);

} // namespace KV
