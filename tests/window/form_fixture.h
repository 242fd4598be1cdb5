// What the tests that drive the main window share: a fixture under which each test function
// starts on a new app::MainWindow, shown and exposed, whose message boxes are recorded instead of
// shown; the dump's lines; a program's output lines.
#pragma once

#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/save_dialog.h"
#include "app/settings.h"
#include "recorded_boxes.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>

// Runs program to its end; its standard output's lines, or "failed: PROGRAM".
inline QStringList run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("failed: ") + program};
    QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the last line's break
    return lines;
}

#ifdef FACETGEN_PATH
// Writes path with facetgen, given its options as on its command line; true when it did.
inline bool facetgen(const QString& options, const QString& path)
{
    return QProcess::execute(QStringLiteral(FACETGEN_PATH), options.split(QLatin1Char(' '), Qt::SkipEmptyParts) << path) ==
           0;
}
#endif

// Presses Start and waits for the run it began, if any, to end: the job reads on a thread of
// its own, the window shows its batches as they come.
inline bool waitForRun(const app::MainWindow& form, int timeoutMs = 120000)
{
    return QTest::qWaitFor([&] { return !form.running(); }, timeoutMs);
}
inline void startRun(app::MainWindow& form)
{
    form.start();
    if (!waitForRun(form))
        qWarning("the run did not end");
}

// Saves the dump to path as Ctrl+S does and waits for the save's job to end: true when it
// wrote the file, false when it was refused, failed or was cancelled.
inline bool saveDump(app::MainWindow& form, const QString& path, int timeoutMs = 120000)
{
    std::optional<bool> saved;
    if (!form.saveDumpTo(path, [&saved](bool ok) { saved = ok; }))
        return false;
    if (!QTest::qWaitFor([&] { return saved.has_value(); }, timeoutMs))
        qWarning("the save did not end");
    return saved.value_or(false);
}

inline QStringList dumpLines(const app::MainWindow& form)
{
    QStringList lines;
    for (std::uint64_t i = 0; i < form.dumpView->lineCount(); ++i)
        lines << form.dumpView->lineText(i);
    return lines;
}

class FormFixture : public QObject {
    Q_OBJECT

protected:
    // Called on each new form before it is shown.
    virtual void prepareForm(app::MainWindow& form) { (void)form; }

    // The test case's own folder.
    QTemporaryDir dir_;

    // A file of the test case's folder that holds content; its path.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("cannot write the fixture");
        return path;
    }
    // For tests that export: each into a folder of its own, with no IDs.txt yet.
    void exportIntoOwnFolder(app::MainWindow& form)
    {
        form.setExportFolder(dir_.filePath(QStringLiteral("export")));
        QDir().mkpath(form.exportFolder());
        QFile::remove(idsPath());
    }
    QString idsPath() const { return QDir(form_->exportFolder()).filePath(QStringLiteral("IDs.txt")); }
#ifdef FACETGEN_PATH
    // A one-block file facetgen made in the test case's folder; empty when it could not be made.
    QString oneBlockSample()
    {
        const QString path = dir_.filePath(QStringLiteral("facet0_0_1.dat"));
        return dir_.isValid() && facetgen(QStringLiteral("--blocks 1"), path) ? path : QString();
    }
#endif

    RecordedBoxes boxes_;
    std::unique_ptr<app::MainWindow> form_;
    std::unique_ptr<QTemporaryDir> settings_;

private slots:
    void init()
    {
        app::setMessageBoxes(&boxes_);
        // Each test starts as a first start: nothing remembered, nothing kept for the next.
        settings_ = std::make_unique<QTemporaryDir>();
        app::settings::useFile(settings_->filePath(QStringLiteral("velmirak.ini")));
        // Qt's own file dialogs, which the tests can drive.
        app::setNativeFileDialogs(false);
        form_ = std::make_unique<app::MainWindow>();
        prepareForm(*form_);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup()
    {
        form_.reset();
        app::settings::useFile(QString());
        settings_.reset();
        app::setMessageBoxes(nullptr);
        boxes_ = {};
    }
};
