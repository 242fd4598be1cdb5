// The small facet file the window tests read, and what they read back from the window.
#pragma once

#include "app/main_window.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTreeView>

#include <initializer_list>

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// Header 00 05 00, land tile (Z 0, KR 3, UO 168), pair (0,0), land tile (Z -1, KR 1, UO 3),
// pair (0,0), land tile (Z 2, KR 7, UO 168), pair (1,4): delimiter, last pair.
inline const QByteArray smallFile = bytes({0, 5, 0, 0, 3, 0, 0, 168, 9, 0, 0, 0xFF, 1, 0, 0, 3, 9, 0, 0, 2, 7,
                                           0, 0, 168, 9, 1, 4, 2, 0x10, 0, 9, 0, 0});

inline QStringList listRows(const app::MainWindow& form)
{
    QStringList rows;
    const auto* model = form.pairList->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, 0).data().toString() + QLatin1Char('/') + model->index(r, 1).data().toString();
    return rows;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
