#pragma once
// Text rules shared by every program: trimming, comparison, position,
// line splitting, replacing, and the query/parameter encodings.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vx {

// Removes every character with a code up to 32 from both ends.
QString Trim(const QString &s);
// Same text when equal after folding ASCII letters only.
bool SameText(const QString &a, const QString &b);
// 1-based position of the first occurrence of sub in s (case counts); 0 when absent.
int Pos(const QString &sub, const QString &s);
// Splits at CR LF, lone LF and lone CR; a final break adds no empty line.
QStringList SplitLines(const QString &s);
// Replaces every non-overlapping occurrence, left to right (case counts).
QString ReplaceAll(const QString &s, const QString &from, const QString &to);

// Percent-encoding for request addresses and form values: characters 33..128
// other than * # % < > [ ] stay, everything else becomes its UTF-8 bytes as %XX.
QString EncodeQuery(const QString &s);
// EncodeQuery for the value of one query item or form field: & = + are
// encoded too, or the server reads a cut or split value.
QString EncodeQueryValue(const QString &s);
// Four upper-case hex digits per UTF-16 code unit.
QString EncodeHexText(const QString &s);
// Groups of four characters, each trimmed and read as hex (invalid reads as 0).
QString DecodeHexText(const QString &s);
// Web search encoding 1: the text in the ANSI code page, form-encoded
// (A-Z a-z 0-9 @ * . _ - $ ! ' ( ) stay, space is +, other bytes %xx lower-case).
QString EncodeFormAnsi(const QString &s);
// Web search encoding 3: one space, then "%u" + four upper-case hex digits per code unit.
QString EncodeUnicodeEscape(const QString &s);

} // namespace vx
