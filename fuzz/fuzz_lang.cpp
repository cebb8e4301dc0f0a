// Feeds arbitrary bytes as an interface language file. Loading it never
// crashes, every text asked for is non-empty, and a damaged file is set aside
// whole rather than read.
#include "uLog.h"
#include "uUI.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 18)
        return 0;
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    SetLogFolder(dir.path());
    const QString lang = dir.path() + u"/lang/"_s;
    QDir(lang).removeRecursively();
    QDir().mkpath(lang);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(lang + u"1033.lng"_s);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(bytes);
    }
    TUI ui(dir.path());
    ui.SetLanguage(1033);
    // A file set aside keeps every byte.
    if (!QFile::exists(lang + u"1033.lng"_s)) {
        QFile bad(lang + u"1033.lng.bad"_s);
        if (!bad.open(QIODevice::ReadOnly) || bad.readAll() != bytes)
            std::abort();
    }
    for (const QString &key : {u"TS_Caption_Dict"_s, u"Form_Caption_Main"_s, u"x"_s})
        if (ui.GetUIText(key, u"VornfrmMain"_s).isEmpty())
            std::abort();
    LoadUIVar(ui);
    if (BuildLanguageList(ui).isEmpty())
        std::abort();
    return 0;
}
