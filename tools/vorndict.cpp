// vorndict: creates, fills, lists and exports dictionary files.
#include "AppFiles.h"
#include "DictSources.h"
#include "LookupCommand.h"
#include "ProgramInfo.h"
#include "uDictImport.h"
#include "uImportCore.h"
#include "uSysDict.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// 1 for a failed operation, 2 for wrong usage; success is 0.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed after every usage error and for --help, and handed to AnswerInfoOption.
const char kUsage[] =
    "usage: vorndict create FILE --name NAME --lang1 LCID --lang2 LCID [--author A] "
    "[--description D]\n"
    "       vorndict import FILE CSV            (UTF-8 lines word1,word2,nature,trade)\n"
    "       vorndict import-cedict FILE CEDICT_U8 [--freq JIEBA_DICT]\n"
    "       vorndict import-stardict FILE.ifo | import-dsl FILE.dsl[.dz] | import-dictd "
    "FILE.index\n"
    "                | import-mdx FILE.mdx [--mdd FILE.mdd]\n"
    "                [--sysdict DIR] [--lang1 LCID] [--lang2 LCID]\n"
    "       vorndict export FILE OUT\n"
    "       vorndict list FILE [--page N] [--size N] [--filter LIKE] [--trade ID]\n"
    "       vorndict lookup [--json] [--sysdict DIR] [--lang LCID] QUERY... | -\n";

// Unlike the lookup command's Print, this one does not flush; stdio flushes at exit.
void Print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

int Error(const QString &message, int code = kExitFailure)
{
    Print(stderr, u"vorndict: "_s + message + u'\n');
    return code;
}

// Prints the message, then the whole usage text, and returns exit code 2.
int Usage(const QString &message)
{
    Print(stderr, u"vorndict: "_s + message + u'\n');
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// Positional arguments and --options (each option takes one value).
struct Args
{
    QStringList positional;
    // Keyed by the option as typed, "--" included. A repeated option keeps its last value, since
    // insert replaces.
    QHash<QString, QString> options;
};

// Every argument starting with "--" must be in known and always takes the next argument as its
// value, even one that starts with "--" too. So "--name --lang1" sets --name to "--lang1".
// Everything else is positional, in order.
bool ParseArgs(const QStringList &argv, const QStringList &known, Args &args, QString &error)
{
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString &a = argv[i];
        if (a.startsWith(u"--"_s)) {
            if (!known.contains(a)) {
                error = u"unknown option "_s + a;
                return false;
            }
            if (i + 1 >= argv.size()) {
                error = a + u" needs a value"_s;
                return false;
            }
            args.options.insert(a, argv[++i]);
        } else {
            args.positional.append(a);
        }
    }
    return true;
}

// value is set even on failure. Returns false when text is not an integer or is below min, e.g.
// "0" with min 1.
bool ParseInt(const QString &text, int min, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= min;
}

// Opens FILE as a dictionary, explaining why when it cannot.
bool OpenDict(TSysDict &dict, const QString &file, bool forWriting, QString &error)
{
    // Checked first, so a missing file gets its own message rather than a load error.
    if (!QFileInfo(file).isFile()) {
        error = file + u": no such file"_s;
        return false;
    }
    if (!dict.LoadDict(file)) {
        error = file + u" is not a dictionary ("_s + dict.LastError() + u')';
        return false;
    }
    // A dictionary that loads read-only is refused only by commands that write.
    if (forWriting && dict.ReadOnly()) {
        error = file + u" is read-only"_s;
        return false;
    }
    return true;
}

bool ReadUtf8File(const QString &path, QString &text, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = path + u": "_s + f.errorString();
        return false;
    }
    bool ok = false;
    // A byte-order mark is dropped, so files with and without one read alike.
    text = vorndict::DecodeUtf8(f.readAll(), &ok);
    if (!ok) {
        error = path + u" is not valid UTF-8"_s;
        return false;
    }
    return true;
}

int CmdCreate(const QStringList &argv)
{
    Args args;
    QString error;
    if (!ParseArgs(argv,
                   {u"--name"_s, u"--lang1"_s, u"--lang2"_s, u"--author"_s, u"--description"_s},
                   args, error))
        return Usage(error);
    if (args.positional.size() != 1)
        return Usage(u"create takes one FILE"_s);
    // --author and --description are optional; value() gives an empty string when they are absent.
    for (const QString &required : {u"--name"_s, u"--lang1"_s, u"--lang2"_s}) {
        if (!args.options.contains(required))
            return Usage(u"create needs "_s + required);
    }
    int lang1 = 0, lang2 = 0;
    if (!ParseInt(args.options[u"--lang1"_s], 1, lang1) ||
        !ParseInt(args.options[u"--lang2"_s], 1, lang2))
        return Usage(u"--lang1 and --lang2 take a positive LCID such as 2052 or 1033"_s);
    const QString name = args.options[u"--name"_s];
    // A name of only spaces counts as empty, though the untrimmed name is the one passed on.
    if (name.trimmed().isEmpty())
        return Usage(u"--name must not be empty"_s);
    if (!TSysDict::CreateDictFile(args.positional[0], name, args.options.value(u"--author"_s),
                                  args.options.value(u"--description"_s), lang1, lang2, &error))
        return Error(error);
    Print(stdout, u"created "_s + args.positional[0] + u'\n');
    return 0;
}

// Appends the entries in one transaction and records the modification time.
int AppendAll(TSysDict &dict, const QString &file, const TWordList &words)
{
    // An empty list still succeeds: no batch is run and the modification time is left alone.
    if (words.isEmpty()) {
        Print(stdout, u"0 entries added to "_s + file + u'\n');
        return 0;
    }
    // Zero or less from the batch counts as failure of the whole batch, which the message reports
    // as leaving the file unchanged.
    const int added = dict.AppendWordBatch(words);
    if (added <= 0)
        return Error(u"import failed, "_s + file + u" is unchanged ("_s + dict.LastError() + u')');
    // Rewrites the dictionary info with every field as it was, except the modification time, which
    // is set to now as an OLE date.
    dict.SetDictInfo(dict.DictName(), dict.Author(), dict.Description(), dict.CreateTime(),
                     DateTimeToOleDate(QDateTime::currentDateTime()), dict.Word1Language(),
                     dict.Word2Language());
    Print(stdout, QString::number(added) + u" entries added to "_s + file + u'\n');
    return 0;
}

// CC-CEDICT: senses ordered best first when word frequencies are given, and
// the traditional spellings kept as lookup keys.
int CmdImportCedict(const QStringList &argv)
{
    Args args;
    QString error, text;
    if (!ParseArgs(argv, {u"--freq"_s}, args, error))
        return Usage(error);
    if (args.positional.size() != 2)
        return Usage(u"import-cedict takes FILE CEDICT_U8 [--freq JIEBA_DICT]"_s);
    const QString file = args.positional[0];
    // The source and any frequency file are read and parsed before the dictionary is opened, so a
    // bad source leaves it untouched.
    if (!ReadUtf8File(args.positional[1], text, error))
        return Error(error);
    TWordList words;
    QList<vorndict::TCedictSense> senses;
    if (!vorndict::ParseCedict(text, words, senses, &error))
        return Error(args.positional[1] + u": "_s + error);
    if (args.options.contains(u"--freq"_s)) {
        const QString freqFile = args.options[u"--freq"_s];
        QHash<QString, double> freq;
        if (!ReadUtf8File(freqFile, text, error))
            return Error(error);
        if (!vorndict::ParseWordFrequencies(text, freq, &error))
            return Error(freqFile + u": "_s + error);
        // Reorders words and senses together, so index i still names the same entry in both lists;
        // the traditional pairs below depend on that.
        vorndict::OrderBySenseRank(words, senses, freq);
    }
    TSysDict dict;
    if (!OpenDict(dict, file, true, error))
        return Error(error);
    const int rc = AppendAll(dict, file, words);
    if (rc != 0)
        return rc;
    // Which side holds LCID 2052: 1 for word 1, 2 for word 2, 0 for neither. Traditional spellings
    // are recorded only for side 1.
    const int chineseField = dict.Word1Language() == 2052   ? 1
                             : dict.Word2Language() == 2052 ? 2
                                                            : 0;
    if (chineseField == 1) {
        QList<QPair<QString, QString>> pairs;
        // Pairs each traditional headword with its simplified Source and skips identical ones. 學
        // and 学 give a pair; 人 and 人 give none.
        for (qsizetype i = 0; i < words.size() && i < senses.size(); ++i) {
            if (senses[i].Traditional != words[i].Source)
                pairs.append({senses[i].Traditional, words[i].Source});
        }
        if (!dict.AddTraditional(1, pairs))
            return Error(u"cannot record the traditional spellings ("_s + dict.LastError() + u')');
    }
    return 0;
}

int CmdImport(const QStringList &argv, bool cedict)
{
    if (cedict)
        return CmdImportCedict(argv);
    // Plain import takes exactly FILE and CSV, with no options.
    if (argv.size() != 2)
        return Usage(u"import takes FILE CSV"_s);
    QString error, text;
    // Read and check the whole source before the dictionary is touched.
    if (!ReadUtf8File(argv[1], text, error))
        return Error(error);
    TWordList words;
    const bool parsed = cedict ? vorndict::ParseCedict(text, words, &error)
                               : vorndict::ParseWordCsv(text, words, &error);
    if (!parsed)
        return Error(argv[1] + u": "_s + error);
    TSysDict dict;
    if (!OpenDict(dict, argv[0], true, error))
        return Error(error);
    return AppendAll(dict, argv[0], words);
}

// Another program's dictionary into a new file of the dictionary folder.
int CmdImportForeign(vdi::TFormat format, const QString &command, const QStringList &argv)
{
    Args args;
    QString error;
    // --mdd is accepted only for MDict sources.
    QStringList known{u"--sysdict"_s, u"--lang1"_s, u"--lang2"_s};
    if (format == vdi::TFormat::Mdict)
        known.append(u"--mdd"_s);
    if (!ParseArgs(argv, known, args, error))
        return Usage(error);
    if (args.positional.size() != 1)
        return Usage(command + u" takes one source file"_s);
    vdi::TImportOptions options;
    // The user's dictionary folder: beside the program when portable, the
    // data folder when installed.
    options.Folder = args.options.value(u"--sysdict"_s,
                                        QDir::cleanPath(vx::TAppFiles::Current().UserDictFolder()));
    // Only the default folder is created here; a --sysdict folder is used as given.
    if (!args.options.contains(u"--sysdict"_s))
        QDir().mkpath(options.Folder);
    options.Resources = args.options.value(u"--mdd"_s);
    // Parsed straight into the options; an absent option keeps the field's own default.
    for (const auto &[name, target] :
         {std::pair{u"--lang1"_s, &options.Lang1}, std::pair{u"--lang2"_s, &options.Lang2}}) {
        if (args.options.contains(name) && !ParseInt(args.options[name], 1, *target))
            return Usage(name + u" takes a positive LCID such as 2052 or 1033"_s);
    }
    QElapsedTimer clock;
    clock.start();
    qint64 lastShown = 0;
    // Shows progress at most every 500 ms, on one stderr line rewritten with \r. lastShown stays 0
    // until the first display, which tells the code below whether a closing line feed is needed.
    options.Progress = [&](qint64 entries) {
        if (clock.elapsed() - lastShown < 500)
            return;
        lastShown = clock.elapsed();
        std::fprintf(stderr, "\r%lld entries", static_cast<long long>(entries));
    };
    try {
        const vdi::TImportResult r = vdi::ImportDictionary(format, args.positional[0], options);
        if (lastShown > 0)
            std::fputs("\n", stderr);
        Print(stdout, u"imported "_s + QString::number(r.Entries) + u" entries"_s +
                          (r.Resources ? u" and "_s + QString::number(r.Resources) + u" resources"_s
                                       : QString()) +
                          u" (\""_s + r.Title + u"\") into "_s + r.File + u'\n');
        return 0;
    } catch (const vdi::TImportError &e) {
        if (lastShown > 0)
            std::fputs("\n", stderr);
        // An import error gives exit code 1 and a note that nothing was imported.
        return Error(e.Message() + u"; nothing was imported"_s);
    }
}

int CmdExport(const QStringList &argv)
{
    if (argv.size() != 2)
        return Usage(u"export takes FILE OUT"_s);
    TSysDict dict;
    QString error;
    if (!OpenDict(dict, argv[0], false, error))
        return Error(error);
    int written = 0;
    int lastShown = -1;
    // Gets the index reached and the total. The percent is computed in 64 bits so that index*100
    // cannot overflow an int on large dictionaries: 1 of 3 gives 33. A line is printed only when
    // the percent changes or the last entry is reached; a total of 0 counts as 100.
    auto progress = [&](int index, int all) {
        written = index;
        const int percent = all > 0 ? int(qint64(index) * 100 / all) : 100;
        if (percent != lastShown || index == all) {
            lastShown = percent;
            std::fprintf(stderr, "\rexporting %d/%d (%d%%)", index, all, percent);
        }
    };
    try {
        dict.ExportDict(argv[1], progress);
    } catch (const EDictExportError &e) {
        // The progress line has no line feed of its own, so one is added before any later message
        // once progress was shown.
        if (lastShown >= 0)
            std::fputs("\n", stderr);
        return Error(QString::fromUtf8(e.what()));
    }
    if (lastShown >= 0)
        std::fputs("\n", stderr);
    // An export can finish without throwing and still leave LastError set. Then the report gives
    // the count reached and names the file that holds those entries.
    if (!dict.LastError().isEmpty())
        return Error(u"reading "_s + argv[0] + u" failed after "_s + QString::number(written) +
                     u" entries ("_s + dict.LastError() + u"); those were written to "_s +
                     TSysDict::ExportFileName(argv[1]));
    Print(stdout, u"exported "_s + QString::number(written) + u" entries to "_s +
                      TSysDict::ExportFileName(argv[1]) + u'\n');
    return 0;
}

int CmdList(const QStringList &argv)
{
    Args args;
    QString error;
    if (!ParseArgs(argv, {u"--page"_s, u"--size"_s, u"--filter"_s, u"--trade"_s}, args, error))
        return Usage(error);
    if (args.positional.size() != 1)
        return Usage(u"list takes one FILE"_s);
    // Defaults: page 1, 20 entries per page, and trade 0, which means all trades.
    int page = 1, size = 20, trade = 0;
    if (args.options.contains(u"--page"_s) && !ParseInt(args.options[u"--page"_s], 1, page))
        return Usage(u"--page takes a number from 1"_s);
    if (args.options.contains(u"--size"_s) && !ParseInt(args.options[u"--size"_s], 1, size))
        return Usage(u"--size takes a number from 1"_s);
    if (args.options.contains(u"--trade"_s) && !ParseInt(args.options[u"--trade"_s], 0, trade))
        return Usage(u"--trade takes a trade id (0: all trades)"_s);
    const QString filter = args.options.value(u"--filter"_s);

    TSysDict dict;
    if (!OpenDict(dict, args.positional[0], false, error))
        return Error(error);
    // Counted first for the header line. Both calls get the same size, filter and trade, so the
    // page count matches the listed page.
    const SysDictQueryInfo info = dict.GetWordListPageCount(size, filter, trade);
    if (!dict.LastError().isEmpty())
        return Error(u"cannot count the entries ("_s + dict.LastError() + u')');
    const TWordList words = dict.WordList(page, size, filter, trade);
    if (!dict.LastError().isEmpty())
        return Error(u"cannot list the entries ("_s + dict.LastError() + u')');
    QString out = u"page "_s + QString::number(page) + u'/' + QString::number(info.PageCount) +
                  u", "_s + QString::number(info.RecordCount) + u" records\n"_s;
    for (const TWordInfo &w : words) {
        // One tab-separated line per entry: id, word 1, word 2, nature, trade.
        out += QString::number(w.ID) + u'\t' + w.Source + u'\t' + w.Target + u'\t' + w.Nature +
               u'\t' + w.Trade + u'\n';
    }
    Print(stdout, out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Runs before QCoreApplication exists; when it returns a value, that value is the exit code.
    if (const auto rc = vx::AnswerInfoOption(argc, argv, kUsage))
        return *rc;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // With no command, the usage goes to stderr with exit code 2; an explicit --help or -h prints
    // it to stdout and succeeds.
    if (args.isEmpty() || args[0] == u"--help"_s || args[0] == u"-h"_s) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kExitUsage : 0;
    }
    // The command is taken off, so each handler sees only its own arguments. import-cedict goes
    // through CmdImport, which passes it on to CmdImportCedict.
    const QString command = args.takeFirst();
    if (command == u"create"_s)
        return CmdCreate(args);
    if (command == u"import"_s)
        return CmdImport(args, false);
    if (command == u"import-cedict"_s)
        return CmdImport(args, true);
    if (command == u"export"_s)
        return CmdExport(args);
    if (command == u"import-stardict"_s)
        return CmdImportForeign(vdi::TFormat::StarDict, command, args);
    if (command == u"import-dsl"_s)
        return CmdImportForeign(vdi::TFormat::Dsl, command, args);
    if (command == u"import-dictd"_s)
        return CmdImportForeign(vdi::TFormat::Dictd, command, args);
    if (command == u"import-mdx"_s)
        return CmdImportForeign(vdi::TFormat::Mdict, command, args);
    if (command == u"list"_s)
        return CmdList(args);
    if (command == u"lookup"_s)
        return vorndict::RunLookup(args);
    return Usage(u"unknown command "_s + command);
}
