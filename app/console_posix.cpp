// Elsewhere than on Windows standard output and error are always those of the caller.
#include "console.h"

namespace app {

void attachParentConsole() {}

}  // namespace app
