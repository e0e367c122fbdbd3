#include "platform/pc/version.h"

// Written at every build by cmake/version.cmake, in the build folder.
#include "lirra_version.h"

const char* lirra_version() { return LIRRA_VERSION; }
