#pragma once
// Text files and the "ANSI code page" of this system (the locale's code set).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vx {

// How a file's bytes hold its text: a byte-order mark, or none (the ANSI code page).
enum class TextEncoding
{
    Ansi,
    Utf8Bom,
    Utf16LE,
    Utf16BE
};

// The locale's code set name as the system reports it ("UTF-8", "GBK", ...);
// the C/POSIX locale counts as UTF-8.
QByteArray AnsiCodeSetName();
// Replaces the detected code set for this process (tests and tools); an empty
// name goes back to the locale's.
void SetAnsiCodeSet(const QByteArray &name);

// The encoding a file's leading bytes announce (Ansi when there is no BOM).
TextEncoding DetectEncoding(const QByteArray &bytes);
// The text encoded for a file: with the BOM of a BOM encoding, else by EncodeAnsiFile.
QByteArray EncodeText(const QString &text, TextEncoding encoding);

// Decodes file bytes: a byte-order mark (UTF-8, UTF-16LE/BE) decides; else the
// locale code set; when that is UTF-8 and the bytes are not valid UTF-8, GB18030.
QString DecodeText(const QByteArray &bytes);
// Reads a whole text file by the rule above. ok=false when it cannot be read.
QString ReadTextFile(const QString &path, bool *ok = nullptr);
// ReadTextFile split into lines (SplitLines rules).
QStringList ReadTextLines(const QString &path, bool *ok = nullptr);

// Encodes in the ANSI code page; when the code set cannot hold every character,
// UTF-8 with a byte-order mark, so nothing is lost.
QByteArray EncodeAnsiFile(const QString &text);
// The text in the ANSI code page for use inside addresses (no BOM; characters
// the code set lacks fall back to UTF-8 bytes).
QByteArray ToAnsiCodePage(const QString &text);

// Whole-file writes through a temporary file renamed into place. False on failure.
bool WriteFileAtomic(const QString &path, const QByteArray &bytes);
bool WriteAnsiTextFile(const QString &path, const QString &text);
// Lines joined with CR LF (a final CR LF after the last line), ANSI code page.
bool WriteAnsiLines(const QString &path, const QStringList &lines);
bool WriteUtf8BomFile(const QString &path, const QString &text);
// Appends bytes to a file (created when missing). False on failure.
bool AppendToFile(const QString &path, const QByteArray &bytes);

} // namespace vx
