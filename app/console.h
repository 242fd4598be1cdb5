// Text output of the window program on the command line (--help, --version, usage errors).
// On Windows the program is a GUI process with no console of its own: it writes to the
// console of the command prompt that started it, or to its redirected standard handles.
#pragma once

namespace app {

// Makes stdout and stderr reach the starting console where they reach nothing yet.
void attachParentConsole();

}  // namespace app
