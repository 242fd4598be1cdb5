// Where the system's dialogs are reached through Qt's QFileDialog alone: there is none to show
// directly.
#include "file_dialogs.h"

namespace app {

bool systemFileDialogs() { return false; }

// Never asked: systemFileDialogs() is false.
QString askSystemOpenPath(QWidget*, const FileQuestion&) { return {}; }
QString askSystemSavePath(QWidget*, const FileQuestion&) { return {}; }

}  // namespace app
