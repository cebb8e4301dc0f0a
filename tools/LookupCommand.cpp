/*
 * Formats dictionary lookup answers as JSON or terminal text, and runs the lookup command.
 * RunLookup reads its options and opens every dictionary folder into one TSysDictList. It applies
 * the enabled flags from the engine setup, then loads word forms and a word cutter from the
 * program folder and from the folder above the first dictionary folder. It answers each query
 * given as an argument and, with "-", each line of standard input. Each answer is written and
 * flushed at once.
 */
#include "LookupCommand.h"

#include "AppFiles.h"

#include "uLookupKeys.h"
#include "uSysDict.h"
#include "uSysDictEngines.h"
#include "uSysDictList.h"
#include "uUnit.h"
#include "uWordCut.h"
#include "uWordForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace vorndict {

namespace {

// LCID used as the Chinese side of every lookup; the --lang work language is the other side.
constexpr int kChinese = 2052;

QString JsonString(const QString &s)
{
    QString out = u"\""_s;
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
            else
                out += c;
        }
    }
    return out + u'"';
}

// An imported rich entry as one line of text: tags dropped, the escapes of
// the safe HTML read back.
QString Meaning(const TWordInfo &w)
{
    if (!w.Html)
        return w.Target;
    // Static, so the pattern is built once. Each tag becomes a space rather than nothing, so words
    // on either side of a tag stay apart; simplified() then folds the runs of spaces.
    static const QRegularExpression tag(u"<[^>]*>"_s);
    QString text = w.Target;
    text.replace(tag, u" "_s);
    // &amp; is undone last; done first, "&amp;lt;" would become "<" instead of the literal text
    // "&lt;".
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&#39;"_s, u"'"_s).replace(u"&nbsp;"_s, u" "_s).replace(u"&amp;"_s, u"&"_s);
    return text.simplified();
}

QString EntriesJson(const TWordList &entries)
{
    QStringList items;
    for (const TWordInfo &w : entries) {
        items.append(u"{\"dict\": "_s + JsonString(w.EngineCode) + u", \"word\": "_s +
                     JsonString(w.Source) + u", \"meaning\": "_s + JsonString(Meaning(w)) +
                     u", \"nature\": "_s + JsonString(w.Nature) + u'}');
    }
    return u'[' + items.join(u", "_s) + u']';
}

// Flushes after each write, so a script reading the pipe gets each answer as soon as it is made.
void Print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

QString AnswerJson(const TLookupAnswer &a)
{
    QString out = u"{\"query\": "_s + JsonString(a.Query) + u", \"form\": "_s + JsonString(a.Form);
    // The top-level list also takes every cut word's entries after the answer's own, so a reader
    // that only looks at "entries" sees them all.
    TWordList entries = a.Entries;
    for (const TCutWord &w : a.Words)
        entries += w.Entries;
    out += u", \"entries\": "_s + EntriesJson(entries);
    if (a.Kind == TLookupAnswer::TKind::Cut) {
        QStringList words;
        for (const TCutWord &w : a.Words)
            words.append(u"{\"word\": "_s + JsonString(w.Word) + u", \"entries\": "_s +
                         EntriesJson(w.Entries) + u'}');
        out += u", \"words\": ["_s + words.join(u", "_s) + u']';
    }
    if (!a.Suggestions.isEmpty()) {
        QStringList s;
        for (const QString &w : a.Suggestions)
            s.append(JsonString(w));
        out += u", \"suggestions\": ["_s + s.join(u", "_s) + u']';
    }
    return out + u'}';
}

QString AnswerText(const TLookupAnswer &a)
{
    using TKind = TLookupAnswer::TKind;
    QString out = a.Query;
    // The form is shown only when there is one and it differs from the query: query X with form Y
    // prints "X → Y".
    if (!a.Form.isEmpty() && a.Form != a.Query)
        out += u" → "_s + a.Form;
    out += u'\n';
    // Prints a header whenever the engine code differs from the previous entry's. Entries are
    // expected grouped by dictionary: codes A, A, B give two headers, while A, B, A give three.
    const auto entries = [&out](const TWordList &list, const QString &indent) {
        QString dict;
        for (const TWordInfo &w : list) {
            if (w.EngineCode != dict) {
                dict = w.EngineCode;
                out += indent + u"【"_s + dict + u"】\n"_s;
            }
            out += indent + u"  "_s + w.Source;
            if (!w.Nature.isEmpty())
                out += u" ["_s + w.Nature + u']';
            out += u"  "_s + Meaning(w) + u'\n';
        }
    };
    // None prints the not-found line with any suggestions joined by a full-width comma. Cut prints
    // each cut word and its entries one level deeper. Every other kind prints the answer's own
    // entries.
    switch (a.Kind) {
    case TKind::None:
        out += u"  没有找到。"_s;
        if (!a.Suggestions.isEmpty())
            out += u"您要找的是不是："_s + a.Suggestions.join(u"，"_s);
        out += u'\n';
        break;
    case TKind::Cut:
        for (const TCutWord &w : a.Words) {
            out += u"  "_s + w.Word + u'\n';
            entries(w.Entries, u"    "_s);
        }
        break;
    default:
        entries(a.Entries, u"  "_s);
    }
    return out;
}

int RunLookup(const QStringList &argv)
{
    bool json = false;
    const vx::TAppFiles &files = vx::TAppFiles::Current();
    QString folder; // given: that folder alone; else where the program's files are
    int workLanguage = 1033;
    QStringList queries;
    bool fromStdin = false;
    // Options and queries may be mixed in any order. Any other argument starting with "--" ends
    // the command with exit code 2.
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString &a = argv[i];
        if (a == u"--json"_s) {
            json = true;
        } else if ((a == u"--sysdict"_s || a == u"--lang"_s) && i + 1 < argv.size()) {
            if (a == u"--sysdict"_s) {
                folder = argv[++i];
            } else {
                bool ok = false;
                workLanguage = argv[++i].toInt(&ok);
                if (!ok || workLanguage <= 0) {
                    Print(stderr, u"vorndict: --lang takes an LCID such as 1033\n"_s);
                    return 2;
                }
            }
        } else if (a == u"-"_s) {
            fromStdin = true;
        } else if (a.startsWith(u"--"_s)) {
            Print(stderr, u"vorndict: unknown option "_s + a + u'\n');
            return 2;
        } else {
            queries.append(a);
        }
    }
    if (queries.isEmpty() && !fromStdin) {
        Print(stderr, u"vorndict: lookup takes QUERY... or - (one query per line on stdin)\n"_s);
        return 2;
    }
    // Only the first folder has to pass the check below; failing it gives exit code 1.
    const QStringList folders = folder.isEmpty() ? files.DictFolders() : QStringList{folder};
    // The shipped folder must be readable; the user's may not exist yet.
    const QFileInfo dirInfo(folders.first());
    if (!dirInfo.isDir() || !dirInfo.isReadable() || !QDir(folders.first()).isReadable()) {
        Print(stderr, u"vorndict: cannot read the dictionary folder "_s + folders.first() + u'\n');
        return 1;
    }
    TSysDictList dicts;
    // Folders the program ships read-only are opened ReadOnly; the rest use Auto.
    for (const QString &f : folders)
        dicts.AddDicts(f, files.IsShippedReadOnly(f + u'/') ? TSysDict::TOpenMode::ReadOnly
                                                            : TSysDict::TOpenMode::Auto);
    // The folder holding the first dictionary folder: for "app/dict" it is "app".
    const QString appFolder = QFileInfo(QDir::cleanPath(folders.first())).absolutePath();
    // The enabled flags of engine.ini, as the main window applies them; a
    // folder given stands in a portable program folder.
    const vx::TAppFiles setup = folder.isEmpty() ? files : vx::TAppFiles::PortableAt(appFolder);
    ApplySysDictUse(ReadEngineSetup(setup.EngineIni()), dicts);
    TWordForms forms;
    forms.Load(TWordForms::DefaultFolders(files.ProgramFolder()) +
               TWordForms::DefaultFolders(appFolder));
    TDictLookup lookup(dicts, &forms);
    TWordCut cut(TWordCut::DefaultFolders(files.ProgramFolder()) +
                 TWordCut::DefaultFolders(appFolder));
    // The cutter captures cut by reference; both live until RunLookup returns, so the callback is
    // valid for every lookup below.
    lookup.SetWordCutter([&cut](const QString &text) { return cut.Cut(text); });

    const auto answer = [&](const QString &query) {
        const QString q = query.trimmed();
        if (q.isEmpty())
            return;
        // The direction comes from the first code point alone. A Han character looks up Chinese
        // into the work language; anything else goes the other way. q is non-empty here, so
        // first() exists.
        const bool chinese = vl::IsHan(q.toUcs4().first());
        const TLookupAnswer a = chinese ? lookup.Lookup(q, kChinese, workLanguage)
                                        : lookup.Lookup(q, workLanguage, kChinese);
        Print(stdout, json ? AnswerJson(a) + u'\n' : AnswerText(a));
    };
    for (const QString &q : std::as_const(queries))
        answer(q);
    if (fromStdin) {
        // Answered line by line as they arrive, for scripts that talk to it.
        std::string line;
        // getline drops the line feed. A carriage return from CRLF input is removed by trimmed()
        // in answer, and blank lines print nothing.
        while (std::getline(std::cin, line))
            answer(QString::fromUtf8(line.data(), qsizetype(line.size())));
    }
    return 0;
}

} // namespace vorndict
