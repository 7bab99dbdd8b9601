#include "packager/kvCommandLine.h"
