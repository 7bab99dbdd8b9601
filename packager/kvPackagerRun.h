// The run of the scenario packager, from the arguments to the exit code.
#pragma once

namespace KV {

// Reads the command line, creates the output folder, reads the parameter file, walks the scenario folder
// when the file lists none, and runs the per-file loop. Returns 0 when every step succeeded, else -1.
int kvRunPackager(int argc, const char* const* argv);

} // namespace KV
