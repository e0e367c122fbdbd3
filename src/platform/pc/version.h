// The version of this build: the project's version, and the commit it was
// built from when built from a git checkout.
#pragma once

// "0.1.0 (git 1a2b3c4d5e6f)"; without the part in brackets when the source
// was not a git checkout.
const char* lirra_version();
