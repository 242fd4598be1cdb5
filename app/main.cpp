// Velmirak: start-up. The main window Form1 and the event loop; closing the window ends
// the program. The application title ("Velmirak" and the version) is the window's caption
// and the title of every message box. It is deliberately not made Qt's display name: the platform
// would append that to the caption of every other window (the open-file dialog's too).
#include "hlavni.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    return QApplication::exec();
}
