#pragma once
// A program folder for the intake tests: an engine list, small templates whose
// rendering is easy to read back, the three pages on recording browsers and
// the debug log switched on.
#include "TextFile.h"
#include "uHtmlModel.h"
#include "uLog.h"
#include "uRecordingBrowser.h"
#include "uUnit.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace fx {

inline void WriteFile(const QString &path, const QString &text)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(text.toUtf8());
}

// Registry order matters: it is the order workers are started in.
inline const QString kEngineIni = uR"([TextTS]
bing=必应翻译|1
google=谷歌翻译|0
[DictTS]
youdao=有道词典|1
qq=QQ词典|0
hujiang=沪江词典|1
haici=海词词典|1
[ExamTS]
jukuu=句酷例句|1
iciba=爱词霸例句|1
[ExamReturnMaxCount]
jukuu=10
iciba=3
)"_s;

class TProgramFolder
{
public:
    explicit TProgramFolder(const QString &engineIni = kEngineIni)
    {
        Path = Dir.path() + u'/';
        WriteFile(Path + u"engine.ini"_s, engineIni);
        for (const QString &kind : {u"trans"_s, u"dict"_s, u"example"_s}) {
            const QString folder = Path + u"model/"_s + kind + u'/';
            WriteFile(folder + u"head.htm"_s, u"H"_s);
            WriteFile(folder + u"enginehead.htm"_s, u"#{>enginename<}#"_s);
            WriteFile(folder + u"content.htm"_s, u"{{>content<}}"_s);
            WriteFile(folder + u"item.htm"_s,
                      kind == u"example"_s
                          ? u"<{>contentitemno<}.{>contentitem_source<}/{>contentitem_target<}>"_s
                          : u"<{>contentitem<}>"_s);
            WriteFile(folder + u"footer.htm"_s, u"F"_s);
        }
        SetLogFolder(Path);
        App = std::make_unique<TVornix>(Path);
        DebugMode = true;
        QFile::remove(LogFileName());
        Trans = std::make_unique<THTMLModel>(&TransWB, TEngineType::etTrans, Path);
        Dict = std::make_unique<THTMLModel>(&DictWB, TEngineType::etDict, Path);
        Exam = std::make_unique<THTMLModel>(&ExamWB, TEngineType::etExample, Path);
    }
    ~TProgramFolder()
    {
        Trans.reset();
        Dict.reset();
        Exam.reset();
        App.reset();
        DebugMode = false;
        SetLogFolder(QString());
    }

    // The messages of the debug log, without their time stamps.
    QStringList LogMessages() const
    {
        QStringList out;
        for (const QString &line : vx::ReadTextLines(LogFileName())) {
            const qsizetype stamp = line.indexOf(u",用时:"_s);
            const qsizetype colon = stamp < 0 ? -1 : line.indexOf(u':', stamp + 4);
            out.append(colon < 0 ? line : line.mid(colon + 1));
        }
        return out;
    }

    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<TVornix> App;
    TRecordingBrowser TransWB, DictWB, ExamWB;
    std::unique_ptr<THTMLModel> Trans, Dict, Exam;
};

// The page last loaded into a browser, line breaks and part-of-speech markup
// taken out: "H#name#{items}F".
inline QString Summary(const TRecordingBrowser &wb)
{
    QString s = wb.LastPageText();
    s.remove(u"\r\n"_s);
    s.remove(u"<span class=\"pos\">"_s);
    s.remove(u"</span>"_s);
    return s;
}

} // namespace fx
