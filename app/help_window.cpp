/*
 * Builds the help dialog once, in its constructor, as three read-only text pages in a tab widget
 * above a Close button. The help page is HTML put together here, its key table filled with
 * shortcuts as the running platform writes them; the licence and the notices come from the
 * program's embedded resources. Nothing is refreshed later, so a shortcut changed elsewhere in the
 * program must be changed in the table by hand.
 */
#include "help_window.h"

#include "message_boxes.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QKeySequence>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace app {

namespace {

// Escaped because the result goes into HTML, where a key such as < or & would be taken for markup.
// A standard key gives its first binding on the platform, for example Ctrl+F for Find on Windows.
QString keyText(const QKeySequence& key) { return key.toString(QKeySequence::NativeText).toHtmlEscaped(); }

QString helpText()
{
    // Both texts go in as HTML: key must come escaped, as from keyText(), and what may hold
    // entities such as &quot;.
    const auto row = [](const QString& key, const char* what) {
        return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(key, QString::fromUtf8(what));
    };
    QString keys;
    keys += row(QStringLiteral("Enter"), "in the file-name box, or on Start: read the file");
    keys += row(keyText(QKeySequence::Open), "choose a file or a package (the &quot;...&quot; button)");
    keys += row(keyText(QKeySequence::Find), "find in the dump");
    keys += row(keyText(Qt::Key_F3) + QStringLiteral(" / ") + keyText(Qt::SHIFT | Qt::Key_F3),
                "find the next / the previous line");
    keys += row(keyText(Qt::CTRL | Qt::Key_G), "go to a block position X, Y or a line #N");
    keys += row(keyText(Qt::CTRL | Qt::Key_M), "show the map of the land tiles");
    keys += row(keyText(QKeySequence::Save), "save the dump as text");
    keys += row(keyText(QKeySequence::Copy), "copy the selected dump lines or ID pairs");
    keys += row(keyText(QKeySequence::SelectAll), "select every dump line");
    keys += row(QStringLiteral("Enter, double-click"), "on an ID pair: find its land tiles in the dump");
    keys += row(QStringLiteral("F2"), "on an ID pair: edit its 2D ID");
    keys += row(keyText(QKeySequence::HelpContents), "this help");
    // %1 takes the finished table rows. Any other percent sign followed by a digit in this text
    // would be taken for a place marker too.
    return QStringLiteral(
               "<h3>Reading a file</h3>"
               "<p>Type the name of a facet file (<tt>facet0_0_1.dat</tt>) or a package (<tt>facet0.uop</tt>, "
               "<tt>facet0.uop/NAME</tt> for one member, <tt>facet0.uop/*</tt> for all of them) into the box, "
               "choose one with &quot;...&quot;, or drop one onto the window, and press Start. The box offers the "
               "names read last. The dump shows every record; the list, the unique 2D client / UOKR tile ID "
               "pairs of the land tiles; below them, the totals.</p>"
               "<h3>IDs.txt</h3>"
               "<p>With &quot;Write 2D &lt;-&gt; UOKR IDs to file&quot; ticked, every run writes the pairs into "
               "<tt>IDs.txt</tt> in the program's folder, or in your documents folder where the program was "
               "installed or its folder cannot be written: the tick box's tooltip names the file, and after "
               "a run it says for a moment where the file went.</p>"
               "<h3>Keys</h3><table cellspacing=\"4\">%1</table>"
               "<p>The dump's and the list's context menus offer the same commands.</p>"
               "<h3>The command line</h3>"
               "<p><tt>facetdump FILE</tt> prints the dump; <tt>facetdump --no-dump --ids IDs.txt FILE</tt> "
               "writes the pairs only; <tt>facetdump --help</tt> tells the rest. <tt>velmirak FILE</tt> opens "
               "this window and reads FILE at once.</p>")
        .arg(keys);
}

// A text of the program's resources, as plain text.
QString resourceText(const QString& path)
{
    QFile file(path);
    // A resource that cannot be opened gives an empty text, so its page loses that part and the
    // dialog still opens.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QTextBrowser* page(QWidget* parent, const QString& objectName)
{
    auto* browser = new QTextBrowser(parent);
    browser->setObjectName(objectName);
    // A web link opens in the desktop's browser; without this the page would try to load it
    // itself.
    browser->setOpenExternalLinks(true);
    return browser;
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QString::fromLatin1(applicationTitle) + QStringLiteral(" \u2014 Help"));
    resize(560, 480);
    tabs_ = new QTabWidget(this);

    QTextBrowser* help = page(tabs_, QStringLiteral("helpText"));
    help->setHtml(helpText());
    tabs_->addTab(help, QStringLiteral("Help"));

    QTextBrowser* about = page(tabs_, QStringLiteral("aboutText"));
    // One arg() call fills both markers at once, so a %1 inside the licence text stays as it is.
    // The licence is escaped, and the pre element keeps its line breaks.
    about->setHtml(QStringLiteral("<h3>%1</h3><p>A viewer of the map data of the UOKR game client: the records of "
                                  "a facet file and the 2D client / UOKR tile ID pairs of its land tiles.</p>"
                                  "<p>Velmirak is free software under the MIT License, below. It is built with "
                                  "Qt and other software of others, under their own licences: see Notices.</p>"
                                  "<pre>%2</pre>")
                       .arg(QString::fromLatin1(applicationTitle),
                            resourceText(QStringLiteral(":/about/LICENSE")).toHtmlEscaped()));
    tabs_->addTab(about, QStringLiteral("About"));

    QTextBrowser* notices = page(tabs_, QStringLiteral("noticesText"));
    // Set as plain text, so the notices need no escaping, unlike the licence.
    notices->setPlainText(resourceText(QStringLiteral(":/about/THIRD-PARTY-NOTICES.txt")));
    tabs_->addTab(notices, QStringLiteral("Notices"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, hence rejected. Hiding keeps the dialog, with its chosen tab and
    // scroll positions, for the next time it is shown.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

}  // namespace app
