// Command line of the scenario packager.
#pragma once

namespace KV {

// Version printed by "-v" and "--version".
constexpr int kvPackagerVersionMajor = 3;
constexpr int kvPackagerVersionMinor = 25;
constexpr int kvPackagerVersionBuild = 24177;

} // namespace KV
