/*
 * Supplies the browse dialog's title and filter list; the first filter covers both file kinds and
 * is the preselected one.
 */
#include "file_dialogs.h"

#include "save_dialog.h"

namespace app {

QString browseTitle() { return QStringLiteral("Please select unpacked DAT file from FacetX.uop"); }

QStringList browseFilters()
{
    return {QStringLiteral("Facet files and packages (*.dat *.uop)"), QStringLiteral("Unpacked (DAT) (*.dat)"),
            QStringLiteral("Packages (UOP) (*.uop)"), allFilesFilter()};
}

}  // namespace app
