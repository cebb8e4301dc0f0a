/*
 * Checks text files for damage, moves damaged ones aside under a free .bad name, and reports each
 * move to the log and to a listener. Reports made before a listener is set wait in gPending and
 * are delivered when SetDamageListener installs one.
 */
#include "uDamagedFile.h"

#include "TextFile.h"
#include "uLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

std::function<void(const QString &)> gListener;
QStringList gPending;

bool decodesCleanly(const char *codec, QByteArrayView bytes)
{
    // Stateless, so each check starts fresh.
    QStringDecoder decoder(codec, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return true; // a code set Qt cannot name: nothing to judge by
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

void report(const QString &text)
{
    Log(text);
    if (gListener)
        gListener(text);
    else
        gPending.append(text);
}

} // namespace

QString TextFileDamage(const QByteArray &bytes)
{
    switch (vx::DetectEncoding(bytes)) {
    case vx::TextEncoding::Utf16LE:
    case vx::TextEncoding::Utf16BE:
        // UTF-16 is checked only for whole code units: an odd byte count is damage.
        return bytes.size() % 2 == 0 ? QString() : u"UTF-16 text cut short"_s;
    case vx::TextEncoding::Utf8Bom:
        if (bytes.contains('\0'))
            return u"NUL bytes"_s;
        // The three byte-order mark bytes are skipped before decoding.
        return decodesCleanly("UTF-8", QByteArrayView(bytes).sliced(3))
                   ? QString()
                   : u"bytes that are not UTF-8"_s;
    case vx::TextEncoding::Ansi:
        break;
    }
    if (bytes.contains('\0'))
        return u"NUL bytes"_s;
    // Text without a mark passes if it decodes as UTF-8, as GB18030 or in the locale's code set.
    if (decodesCleanly("UTF-8", bytes) || decodesCleanly("GB18030", bytes))
        return QString();
    const QByteArray locale = vx::AnsiCodeSetName();
    if (!locale.isEmpty() && decodesCleanly(locale.constData(), bytes))
        return QString();
    return u"undecodable bytes"_s;
}

bool SetAsideDamaged(const QString &path, const QString &why)
{
    QString bad = path + u".bad"_s;
    // Tries .bad, then .bad.2 up to .bad.999. When all of these exist, the last name is tried, and
    // QFile::rename does not replace an existing file.
    for (int n = 2; QFileInfo::exists(bad) && n < 1000; ++n)
        bad = path + u".bad."_s + QString::number(n);
    const QString shown = QDir::toNativeSeparators(path);
    if (QFile::rename(path, bad)) {
        report(u"文件已损坏（"_s + why + u"），已改用默认设置，原文件保存为 "_s +
               QFileInfo(bad).fileName() + u"："_s + shown);
        return true;
    }
    report(u"文件已损坏（"_s + why + u"），已改用默认设置，原文件无法改名，保持原样："_s + shown);
    return false;
}

std::optional<QByteArray> ReadUndamagedText(const QString &path, bool *damaged)
{
    if (damaged)
        *damaged = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    const QString why = TextFileDamage(bytes);
    if (why.isEmpty())
        return bytes;
    // Closed first so the rename is not refused where open files cannot be renamed.
    f.close();
    SetAsideDamaged(path, why);
    if (damaged)
        *damaged = true;
    return std::nullopt;
}

void SetDamageListener(std::function<void(const QString &)> listener)
{
    gListener = std::move(listener);
    if (!gListener)
        return;
    // The queue is emptied before delivery; reports made meanwhile go straight to the new
    // listener.
    const QStringList pending = std::exchange(gPending, {});
    for (const QString &text : pending)
        gListener(text);
}
