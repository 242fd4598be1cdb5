// Velmirak: start-up. The application title, the main window Form1, the event loop;
// closing the window ends the program.
#include "hlavni.h"
#include "message_boxes.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Window captions that end with the display name are shown as they are, so the
    // caption does not get the title a second time.
    QApplication::setApplicationDisplayName(QString::fromLatin1(app::applicationTitle));
    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    return QApplication::exec();
}
