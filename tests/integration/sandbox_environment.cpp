// Registers the settings and installation-folder sandbox for this binary.
#include "support/sandbox_environment.h"
