/*
 * Converts text between QString and UTF-8 bytes so that bytes which are not valid UTF-8 survive
 * the round trip, and words errors for display. fromUtf8() turns each such byte into a lone low
 * surrogate and toUtf8() turns it back, so the two must keep the same mapping. The display
 * functions pass their finished text through fromUtf8() as well.
 */
#include "qt_text.h"

#include "fileio/shown_name.h"

#include <QStringView>

#include <algorithm>

namespace app {

namespace {

constexpr char16_t escapedByte = 0xDC00;  // + the byte, from 0x80 on

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string toUtf8(const QString& text)
{
    const QStringView all(text);
    std::string out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char16_t u = all[i].unicode();
        // A proper surrogate pair is one character and is skipped whole; otherwise its low half
        // could be mistaken for an escaped byte.
        if (isHighSurrogate(u) && i + 1 < all.size() && isLowSurrogate(all[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (u >= escapedByte + 0x80 && u <= escapedByte + 0xFF) {
            // The text before the escaped unit is converted first to keep the order, then the byte
            // is restored: U+DCFF gives 0xFF.
            out += all.mid(start, i - start).toUtf8().toStdString();
            out += static_cast<char>(u - escapedByte);
            start = i + 1;
        }
    }
    if (start == 0)
        return text.toStdString();
    out += all.mid(start).toUtf8().toStdString();
    return out;
}

QString fromUtf8(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        // A length of 0 means no valid sequence starts here. The bytes "a", 0xFF, "b" become "a",
        // U+DCFF, "b", and the scan goes on one byte later.
        if (const std::size_t n = fileio::utf8SequenceLength(text, i)) {
            i += n;
            continue;
        }
        out += QString::fromUtf8(text.data() + start, static_cast<qsizetype>(i - start));
        out += QChar(static_cast<char16_t>(escapedByte + static_cast<unsigned char>(text[i])));
        start = ++i;
    }
    out += QString::fromUtf8(text.data() + start, static_cast<qsizetype>(text.size() - start));
    return out;
}

QString shownName(std::string_view name) { return fromUtf8(fileio::shownName(name)); }

QString errorText(const std::exception& error)
{
    if (const auto* io = dynamic_cast<const fileio::IoError*>(&error); io && !io->subject().empty())
        return shownName(io->subject()) + QStringLiteral(": ") + fromUtf8(io->detail());
    return fromUtf8(fileio::failureText(error, fileio::FileNamed::ByError));
}

}  // namespace app
