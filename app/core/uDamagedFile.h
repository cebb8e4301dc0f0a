#pragma once
// Files the program reads at start that turn out damaged: the program goes on
// with that file's defaults, keeps the damaged file beside it as
// "<name>.bad" (never writing over the user's data) and says so once, in the
// debug log and on the main window's status line.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Why these bytes cannot be a text file of this program; empty when they can.
// Damaged: NUL bytes outside UTF-16 (a zero-filled or binary file), UTF-16 of
// an odd length, or bytes that decode neither as UTF-8 nor as GB18030 (nor in
// the locale's code set). Empty files, other encodings with a byte-order mark,
// GBK, odd lines and unknown keys are not damage.
QString TextFileDamage(const QByteArray &bytes);

// Moves path aside to "<path>.bad" (or "<path>.bad.2", ... when that is taken)
// and reports it. True when the file was moved; false leaves it in place.
bool SetAsideDamaged(const QString &path, const QString &why);
// A text file read once, checked as it is read: its bytes when undamaged.
// Nothing when it is missing, cannot be read or is damaged; a damaged one is
// set aside by SetAsideDamaged and *damaged says so.
std::optional<QByteArray> ReadUndamagedText(const QString &path, bool *damaged = nullptr);

// Receives every report (one line of text), the ones made before it was set
// included. An empty function stops the delivery.
void SetDamageListener(std::function<void(const QString &)> listener);
