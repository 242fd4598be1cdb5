// File names between the window and the core. Names reach the core as UTF-8, which it turns
// into the system's own path form. On Windows the local 8-bit code page would lose what it
// cannot hold; elsewhere Qt's file-name encoding is the one the system uses.
#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace app {

inline QString fromLocal(const std::string& text)
{
#ifdef _WIN32
    return QString::fromStdString(text);
#else
    return QFile::decodeName(QByteArray::fromStdString(text));
#endif
}

inline std::string toLocal(const QString& text)
{
#ifdef _WIN32
    return text.toStdString();
#else
    return QFile::encodeName(text).toStdString();
#endif
}

}  // namespace app
