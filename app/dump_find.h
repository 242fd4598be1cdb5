// Finding in the dump, for the window: the Qt-free search of the dump library under the
// window's names.
#pragma once

#include "dump/find.h"

namespace app {

using dump::FindQuery;
using dump::findInRange;
using dump::LineMatcher;

}  // namespace app
