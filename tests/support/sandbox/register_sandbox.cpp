// Linked into every test program: the settings, the installation folder and
// the home folder of whatever the program builds or starts are temporary
// folders of its own, never the build's plug-in folder or the user's files.
#include "support/sandbox_environment.h"
