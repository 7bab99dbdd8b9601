// Texts the packager prints, written out here as the user sees them, for the unit and end-to-end tests.
#pragma once

namespace kvPackagerTest {

// "ERROR : " and the usage text, each line ended by a newline, then the two newlines of its format.
inline const char* const kvUsageBlock =
    "ERROR : Bad arguments.\n"
    "Command arguments are:\n"
    "\tparameters.xml: XML configuration filename.\n"
    "\tout_foldername (optional when no switch follows it): the folder where the output scenario, with its "
    "encrypted files, is written.\n"
    "\t-t target (optional): chooses the target of the configuration.\n"
    "\t-p platformName (optional): chooses the platform of the configuration.\n"
    "\n\n";

} // namespace kvPackagerTest
