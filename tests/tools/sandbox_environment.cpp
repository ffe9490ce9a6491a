// Registers the settings and installation-folder sandbox for this binary, so the
// renderers it starts load our instrument without the user's settings.
#include "support/sandbox_environment.h"
