// Worker launch: which programs start, with which argument, in which order.
#include "MemorySecretStore.h"
#include "WorkerCommand.h"
#include "fixture.h"
#include "tests.h"
#include "uLookupLauncher.h"
#include "uOnlineKeys.h"
#include "uProcessThd.h"
#include "uResultIntake.h"
#include "uSecretStore.h"

#include <QFileInfo>
#include <QTest>
#include <atomic>

namespace {

// Connects a lookup launcher to a new program folder and a recording launcher, so starts are
// captured rather than run. Members are built in declaration order, and Launcher takes Folder's
// App and Path, so Folder must stay declared before Launcher.
struct TLaunchRig
{
    fx::TProgramFolder Folder;
    vx::TRecordingLauncher Recorder;
    TLookupLauncher Launcher{*Folder.App, Recorder, Folder.Path};
    QStringList Events; // starts and message-loop turns, in order

    TLaunchRig()
    {
        Launcher.SetPages(Folder.Trans.get(), Folder.Dict.get(), Folder.Exam.get());
        // Each message-loop turn records how many starts the recorder had at that moment. This
        // lets a test check that a turn comes before each start rather than after it.
        Launcher.SetProcessEvents(
            [this] { Events.append(u"loop after %1 starts"_s.arg(Recorder.Starts.size())); });
    }

    // Keeps only file names, because every program is started by its full path inside the folder
    // and that path changes with each temporary folder.
    QStringList Programs() const
    {
        QStringList out;
        for (const vx::TProcessStart &s : Recorder.Starts)
            out.append(QFileInfo(s.Program).fileName());
        return out;
    }
    // The engine code each start was given, read back the way a worker does.
    QStringList Codes() const
    {
        QStringList out;
        for (const vx::TProcessStart &s : Recorder.Starts) {
            // A program ending in /webglossan is decoded with the web flag, since its command uses
            // another encoding. A start whose argument cannot be decoded shows as <unreadable>, so
            // the comparison fails with a readable list.
            const bool web = s.Program.endsWith(u"/webglossan"_s);
            const auto cmd = vx::DecodeWorkerCommand(s.Arguments.value(0), web);
            out.append(cmd ? cmd->ln : u"<unreadable>"_s);
        }
        return out;
    }
};

// The query used by most launcher tests; 1033 and 2052 come back as the decoded sl and tl values
// in commandArgument and dictionaryLookup.
const TLookupQuery kApple{u"apple"_s, 1033, 2052};

} // namespace

void LauncherTest::oneWorkerPerEnabledEngine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QStringList>("codes");
    // Registry: dict youdao, qq (off), hujiang, haici; trans bing, google (off);
    // exam jukuu, iciba.
    QTest::newRow("dictionary: three of four")
        << int(TEngineType::etDict) << QStringList{u"glossan"_s, u"glossan"_s, u"glossan"_s}
        << QStringList{u"youdao"_s, u"hujiang"_s, u"haici"_s};
    // google is marked off in kEngineIni, so only bing starts, and parlon is the program started
    // for translation engines.
    QTest::newRow("translation: one of two")
        << int(TEngineType::etTrans) << QStringList{u"parlon"_s} << QStringList{u"bing"_s};
    QTest::newRow("examples") << int(TEngineType::etExample)
                              << QStringList{u"sentrix"_s, u"sentrix"_s}
                              << QStringList{u"jukuu"_s, u"iciba"_s};
    // User dictionaries are looked up locally, so StartEngineWorkers returns 0 and records no
    // start.
    QTest::newRow("local dictionaries start nothing")
        << int(TEngineType::etUserDict) << QStringList{} << QStringList{};
}

void LauncherTest::oneWorkerPerEnabledEngine()
{
    QFETCH(int, kind);
    QFETCH(QStringList, programs);
    QFETCH(QStringList, codes);
    TLaunchRig rig;
    // The return value is the number of starts, so it must equal the length of the expected
    // program list.
    QCOMPARE(rig.Launcher.StartEngineWorkers(TEngineType(kind), kApple), int(programs.size()));
    QCOMPARE(rig.Programs(), programs);
    QCOMPARE(rig.Codes(), codes);
    for (const vx::TProcessStart &s : rig.Recorder.Starts) {
        // The program beside us by its full path, run there, one argument.
        QCOMPARE(s.Program, rig.Folder.Path + QFileInfo(s.Program).fileName());
        QCOMPARE(s.WorkingFolder, rig.Folder.Path);
        QCOMPARE(s.Arguments.size(), 1);
    }
    // The message loop gets a turn before every start.
    QStringList loops;
    // With n starts, Events holds the turns after 0 through n-1 starts. The dictionary row gives
    // three entries, 0, 1 and 2, and no turn follows the last start.
    for (int i = 0; i < programs.size(); ++i)
        loops.append(u"loop after %1 starts"_s.arg(i));
    QCOMPARE(rig.Events, loops);
}

void LauncherTest::commandArgument_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("argument");
    // Each row gives the exact single argument: fields ln, s, sl and tl in that order, each value
    // wrapped in the quote marker.
    QTest::newRow("the protocol's example")
        << u"ice cream"_s
        << u"{ln:<yInhAo>youdao<yInhAo>,s:<yInhAo>ice cream<yInhAo>,sl:<yInhAo>1033<yInhAo>,"
           u"tl:<yInhAo>2052<yInhAo>}"_s;
    QTest::newRow("comma, backslash, double quote")
        << u"a,b\\c\"d"_s
        << u"{ln:<yInhAo>youdao<yInhAo>,s:<yInhAo>a\\,b\\\\c\\<yInhAo>d<yInhAo>,"
           u"sl:<yInhAo>1033<yInhAo>,tl:<yInhAo>2052<yInhAo>}"_s;
    // A marker typed by the user passes unchanged, so the decoded query cannot equal the typed
    // one. The check at the end of commandArgument skips such rows.
    QTest::newRow("quote marker typed by the user")
        << u"x<yInhAo>y"_s
        << u"{ln:<yInhAo>youdao<yInhAo>,s:<yInhAo>x<yInhAo>y<yInhAo>,sl:<yInhAo>1033<yInhAo>,"
           u"tl:<yInhAo>2052<yInhAo>}"_s;
    // Newlines, shell substitutions, backticks and single quotes are left unescaped in the
    // argument.
    QTest::newRow("lines and shell characters")
        << u"$(rm -rf x); `id` 'q'\n中文"_s
        << u"{ln:<yInhAo>youdao<yInhAo>,s:<yInhAo>$(rm -rf x); `id` 'q'\n中文<yInhAo>,"
           u"sl:<yInhAo>1033<yInhAo>,tl:<yInhAo>2052<yInhAo>}"_s;
}

void LauncherTest::commandArgument()
{
    QFETCH(QString, query);
    QFETCH(QString, argument);
    // youdao is the only engine in the registry, so exactly one start is expected. No pages are
    // set, because StartEngineWorkers alone is called.
    fx::TProgramFolder folder(u"[DictTS]\nyoudao=有道词典|1\n"_s);
    vx::TRecordingLauncher recorder;
    TLookupLauncher launcher(*folder.App, recorder, folder.Path);
    launcher.SetProcessEvents([] {});
    launcher.StartEngineWorkers(TEngineType::etDict, TLookupQuery{query, 1033, 2052});
    QCOMPARE(recorder.Starts.size(), 1);
    QCOMPARE(recorder.Starts[0].Arguments, QStringList{argument});
    // The logged command is the argument in its enclosing quotes.
    QVERIFY(folder.LogMessages().join(u'\n').contains(u'"' + argument + u'"'));
    // What the worker reads back is the query as typed, unless the user typed
    // the quote marker itself (which the protocol turns into a quote).
    const auto cmd = vx::DecodeWorkerCommand(argument, false);
    if (!query.contains(u"<yInhAo>"_s)) {
        QVERIFY(cmd.has_value());
        QCOMPARE(cmd->s, query);
        QCOMPARE(cmd->sl, 1033);
        QCOMPARE(cmd->tl, 2052);
    }
}

void LauncherTest::dictionaryLookup()
{
    TLaunchRig rig;
    rig.Folder.App->WebDictInfo = {u"http://127.0.0.1:9/term"_s, u"li lei"_s,
                                   u"0123456789abcdef0123456789abcdef"_s, true};
    // A stale page of the previous query.
    rig.Folder.Dict->Add(TWordList{TWordInfo{0, {}, u"旧"_s, {}, {}, {}, u"youdao"_s}},
                         TEngineInfo{u"youdao"_s, u"有道词典"_s, true, TEngineType::etDict});
    QStringList local;
    // The local search must run before any worker starts; Events shows this because "local" comes
    // before the first loop turn.
    rig.Launcher.SetLocalLookup([&](const TLookupQuery &q) {
        local.append(q.Findkey);
        rig.Events.append(u"local"_s);
        // The page is already empty when the local search runs.
        QCOMPARE(fx::Summary(rig.Folder.DictWB), u"HF"_s);
    });
    const TLookupQuery query{u"hot dog"_s, 1033, 2052};
    rig.Launcher.DoLookup(TEngineType::etDict, query);

    QCOMPARE(local, QStringList{u"hot dog"_s});
    // The web worker starts first, then the three enabled dictionary engines in registry order.
    // The web worker's engine code reads back as a.
    QCOMPARE(rig.Programs(),
             (QStringList{u"webglossan"_s, u"glossan"_s, u"glossan"_s, u"glossan"_s}));
    QCOMPARE(rig.Codes(), (QStringList{u"a"_s, u"youdao"_s, u"hujiang"_s, u"haici"_s}));
    QCOMPARE(rig.Events,
             (QStringList{u"local"_s, u"loop after 0 starts"_s, u"loop after 1 starts"_s,
                          u"loop after 2 starts"_s, u"loop after 3 starts"_s}));

    // The term server's command: spaces as <kOnGe>, every value read back.
    const QString webArg = rig.Recorder.Starts[0].Arguments.value(0);
    QVERIFY(!webArg.contains(u' '));
    const auto web = vx::DecodeWorkerCommand(webArg, true);
    QVERIFY(web.has_value());
    QCOMPARE(web->s, u"hot dog"_s);
    QCOMPARE(web->sa, u"http://127.0.0.1:9/term"_s);
    QCOMPARE(web->sn, u"li lei"_s);
    QCOMPARE(web->sp, u"0123456789abcdef0123456789abcdef"_s);
    QCOMPARE(web->sl, 1033);
    QCOMPARE(web->tl, 2052);

    const QStringList log = rig.Folder.LogMessages();
    // The first five messages are the dictionary start, the local search start, its completion, a
    // second local search start, and the web command. The logged command is the built one with ***
    // in place of the digest and its first character replaced by a double quote.
    QCOMPARE(
        log.mid(0, 5),
        (QStringList{u"开始查询词典:hot dog"_s, u"开始查询本地词典:hot dog"_s,
                     u"本地词典查询完成，开始查询网络词典:hot dog"_s, u"开始查询本地词典:hot dog"_s,
                     u'"' + vx::BuildWebDictSearchCommand(u"http://127.0.0.1:9/term"_s, u"li lei"_s,
                                                          u"***"_s, 1033, 2052, u"hot dog"_s)
                                .mid(1)}));
    // The sixth message repeats the completion line. Ten messages in all end with the
    // translate-text line that closes every dictionary lookup here.
    QCOMPARE(log.value(5), u"本地词典查询完成，开始查询网络词典:hot dog"_s);
    QCOMPARE(log.size(), 10);
    QCOMPARE(log.constLast(), u"FDoTranslate.TranslateText(FFindkey)"_s);
    // The digest never reaches the log.
    QVERIFY(!log.join(u'\n').contains(u"0123456789abcdef"_s));
}

void LauncherTest::otherKindsClearOnlyTheirPage()
{
    TLaunchRig rig;
    // The web dictionary is active, yet example and translation lookups must neither run the local
    // search nor start webglossan.
    rig.Folder.App->WebDictInfo.Active = true;
    bool localRan = false;
    rig.Launcher.SetLocalLookup([&](const TLookupQuery &) { localRan = true; });
    // The dictionary browser's page count is taken first, so any reload of that page by the other
    // lookups would show as a change.
    const qsizetype dictPages = rig.Folder.DictWB.Pages().size();
    rig.Launcher.DoLookup(TEngineType::etExample, kApple);
    rig.Launcher.DoLookup(TEngineType::etTrans, kApple);
    QVERIFY(!localRan);
    // The example lookup starts two sentrix workers, then the translation lookup starts one
    // parlon, in call order.
    QCOMPARE(rig.Programs(), (QStringList{u"sentrix"_s, u"sentrix"_s, u"parlon"_s}));
    QCOMPARE(fx::Summary(rig.Folder.ExamWB), u"HF"_s);
    QCOMPARE(fx::Summary(rig.Folder.TransWB), u"HF"_s);
    QCOMPARE(rig.Folder.DictWB.Pages().size(), dictPages);
    const QStringList log = rig.Folder.LogMessages();
    // The example lookup ran first, so its start message leads the log; the translation message
    // only has to appear somewhere after it.
    QCOMPARE(log.value(0), u"开始查询例句:apple"_s);
    QVERIFY(log.contains(u"开始查询翻译:apple"_s));
}

void LauncherTest::nothingEnabled()
{
    // The only engine is off, so nothing starts, yet the dictionary page is still cleared and
    // shown as head and footer.
    fx::TProgramFolder folder(u"[DictTS]\nyoudao=有道词典|0\n"_s);
    vx::TRecordingLauncher recorder;
    TLookupLauncher launcher(*folder.App, recorder, folder.Path);
    launcher.SetPages(folder.Trans.get(), folder.Dict.get(), folder.Exam.get());
    launcher.DoLookup(TEngineType::etDict, kApple);
    QVERIFY(recorder.Starts.isEmpty());
    QCOMPARE(fx::Summary(folder.DictWB), u"HF"_s);
    // The lookup ends with the same last log line whether or not a worker started.
    QCOMPARE(folder.LogMessages().constLast(), u"FDoTranslate.TranslateText(FFindkey)"_s);
}

void LauncherTest::realProcessGetsArgvIntact()
{
    // A stand-in worker that writes its argument and working folder to files.
    fx::TProgramFolder folder(u"[DictTS]\nyoudao=有道词典|1\nqq=QQ词典|1\n"_s);
    // The script is named like the dictionary worker so the launcher runs it. It writes $1 into
    // arg-<pid>.txt in its working folder, one file per process.
    const QString script = folder.Path + u"glossan"_s;
    fx::WriteFile(script, u"#!/bin/sh\nprintf '%s' \"$1\" > \"$PWD/arg-$$.txt\"\n"_s);
    // Owner read, write and execute, so the shell script can be started directly.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    vx::TDetachedLauncher real;
    TLookupLauncher launcher(*folder.App, real, folder.Path);
    const QString query = u"it's a \"b\" $(x) & c,d\\e 中文"_s;
    // Two starts because both youdao and qq are enabled in this registry.
    QCOMPARE(launcher.StartEngineWorkers(TEngineType::etDict, {query, 1033, 2052}), 2);

    QDir dir(folder.Path);
    // Workers run detached, so the test polls until both files exist and then until each has
    // content, since a file can exist before printf has written to it.
    QTRY_COMPARE(dir.entryList({u"arg-*.txt"_s}).size(), 2);
    QStringList codes;
    for (const QString &name : dir.entryList({u"arg-*.txt"_s})) {
        QString arg;
        QTRY_VERIFY(!(arg = vx::ReadTextFile(dir.filePath(name))).isEmpty());
        const auto cmd = vx::DecodeWorkerCommand(arg, false);
        QVERIFY2(cmd.has_value(), qPrintable(arg));
        QCOMPARE(cmd->s, query);
        codes.append(cmd->ln);
    }
    // Detached processes finish in no fixed order and the directory listing follows file names, so
    // the codes are sorted before comparing.
    codes.sort();
    QCOMPARE(codes, (QStringList{u"qq"_s, u"youdao"_s}));
}

void LauncherTest::keysGoOnStandardInput()
{
    // Stand-in workers that write their argument and their standard input.
    fx::TProgramFolder folder(
        u"[TextTS]\nbing=必应翻译|1\ndeepl=DeepL|1\n[ExamTS]\nllm=大模型例句|1\n"
        "[ExamReturnMaxCount]\nllm=4\n"_s);
    // Both translation and example workers get this script. cat copies standard input to a part
    // file and renames it to in-<pid>.txt only after input ends, so an in file appears only once
    // standard input is closed.
    for (const QString &name : {u"parlon"_s, u"sentrix"_s}) {
        const QString script = folder.Path + name;
        fx::WriteFile(script,
                      u"#!/bin/sh\nprintf '%s' \"$1\" > \"$PWD/arg-$$.txt\"\n"
                      "cat > \"$PWD/part-$$\" && mv \"$PWD/part-$$\" \"$PWD/in-$$.txt\"\n"_s);
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The store maps the key names online/text.deepl/key and online/llm/key to their secrets. It
    // is installed before the launcher is built and removed once all starts are done, with
    // OnlineKeys reset each time.
    fx::TMemorySecretStore store;
    const QString secret = u"dk-5ecret:fx"_s;
    store.Values.insert(u"online/text.deepl/key"_s, secret);
    store.Values.insert(u"online/llm/key"_s, u"sk-model"_s);
    SetSecretStore(&store);
    OnlineKeys::ResetForTests();

    vx::TDetachedLauncher real;
    TLookupLauncher launcher(*folder.App, real, folder.Path);
    // bing and deepl start for translation and llm for examples, which gives three in files in
    // all.
    QCOMPARE(launcher.StartEngineWorkers(TEngineType::etTrans, kApple), 2);
    QCOMPARE(launcher.StartEngineWorkers(TEngineType::etExample, kApple), 1);
    SetSecretStore(nullptr);
    OnlineKeys::ResetForTests();

    QDir dir(folder.Path);
    // The test waits on the in files, since they are written after the arg files.
    QTRY_COMPARE(dir.entryList({u"in-*.txt"_s}).size(), 3);
    QHash<QString, QString> inputs; // engine code -> what came on stdin
    for (const QString &name : dir.entryList({u"arg-*.txt"_s})) {
        QString arg;
        QTRY_VERIFY(!(arg = vx::ReadTextFile(dir.filePath(name))).isEmpty());
        // Neither secret may appear in the command-line argument, where other processes could read
        // it.
        QVERIFY(!arg.contains(secret));
        QVERIFY(!arg.contains(u"sk-model"_s));
        const auto cmd = vx::DecodeWorkerCommand(arg, false);
        QVERIFY(cmd.has_value());
        QFile in(dir.filePath(QString(name).replace(u"arg-"_s, u"in-"_s)));
        QTRY_VERIFY(in.exists());
        QVERIFY(in.open(QIODevice::ReadOnly));
        inputs.insert(cmd->ln, QString::fromUtf8(in.readAll()));
    }
    // deepl gets its key as a key= line. llm gets count=4 from ExamReturnMaxCount before its key,
    // and bing gets empty standard input.
    QCOMPARE(inputs.value(u"deepl"_s), u"key="_s + secret + u'\n');
    QCOMPARE(inputs.value(u"bing"_s), QString()); // an older engine gets nothing
    QCOMPARE(inputs.value(u"llm"_s), u"count=4\nkey=sk-model\n"_s);
    // No log line may carry the deepl key either.
    for (const QString &line : folder.LogMessages())
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

namespace {

// A secret store that answers only when told to, like a desktop store that
// is slow or hung; a blocking read counts as a fault here.
class TLateStore : public fx::TMemorySecretStore
{
public:
    // Each ReadLater request with its callback, held until AnswerAll is called.
    QList<std::pair<QString, std::function<void(std::optional<QString>)>>> Asked;
    // Counts synchronous reads; the test requires zero.
    int BlockingReads = 0;
    std::optional<QString> Read(const QString &key) override
    {
        ++BlockingReads;
        return TMemorySecretStore::Read(key);
    }
    void ReadLater(const QString &key, std::function<void(std::optional<QString>)> done) override
    {
        Asked.append({key, std::move(done)});
    }
    void AnswerAll()
    {
        // Takes the pending list out before calling back, so a request made from inside a callback
        // lands in a new list and is not answered in this pass.
        const auto asked = std::exchange(Asked, {});
        for (const auto &[key, done] : asked)
            done(Values.value(key));
    }
};

} // namespace

void LauncherTest::lookupNeverWaitsForTheSecretStore()
{
    fx::TProgramFolder folder(u"[TextTS]\nbing=必应翻译|1\ndeepl=DeepL|1\n"_s);
    TLateStore store;
    store.Values.insert(u"online/text.deepl/key"_s, u"dk-late"_s);
    SetSecretStore(&store);
    OnlineKeys::ResetForTests();
    // Returns the standard input of the start whose decoded code matches. "none" marks that no
    // such start exists, which differs from an empty input.
    auto inputOf = [](const vx::TRecordingLauncher &r, const QString &code) {
        for (const vx::TProcessStart &s : r.Starts)
            if (vx::DecodeWorkerCommand(s.Arguments.value(0), false)->ln == code)
                return s.Input;
        return QByteArray("none");
    };

    // Asked at start in the background; a lookup before the answer starts
    // the keyless engines at once and the keyed one once the store answers.
    {
        vx::TRecordingLauncher recorder;
        TLookupLauncher launcher(*folder.App, recorder, folder.Path);
        launcher.SetProcessEvents([] {});
        // Building the launcher has already asked the store once, in the background.
        QCOMPARE(store.Asked.size(), 1);
        QCOMPARE(launcher.StartEngineWorkers(TEngineType::etTrans, kApple), 2);
        // Only bing has started; deepl waits for its key.
        QCOMPARE(recorder.Starts.size(), 1);
        QCOMPARE(inputOf(recorder, u"bing"_s), QByteArray());
        // The answer starts deepl at once, with its key on standard input.
        store.AnswerAll();
        QCOMPARE(recorder.Starts.size(), 2);
        QCOMPARE(inputOf(recorder, u"deepl"_s), QByteArray("key=dk-late\n"));
    }

    // A store that does not answer holds the keyed engine only for its time
    // limit, and only once; it then goes without its key, and a late answer
    // serves the next lookup.
    OnlineKeys::ResetForTests();
    {
        vx::TRecordingLauncher recorder;
        TLookupLauncher launcher(*folder.App, recorder, folder.Path);
        launcher.SetProcessEvents([] {});
        QCOMPARE(launcher.StartEngineWorkers(TEngineType::etTrans, kApple), 2);
        QCOMPARE(recorder.Starts.size(), 1);
        // Allows up to ten seconds for the time limit to pass and deepl to start without its key.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Starts.size(), 2, 10000);
        QCOMPARE(inputOf(recorder, u"deepl"_s), QByteArray());
        // The same unanswered key holds no later lookup.
        recorder.Starts.clear();
        QCOMPARE(launcher.StartEngineWorkers(TEngineType::etTrans, kApple), 2);
        QCOMPARE(recorder.Starts.size(), 2);
        QCOMPARE(inputOf(recorder, u"deepl"_s), QByteArray());
        // The late answer arrives; the next lookup gives deepl its key straight away.
        store.AnswerAll();
        recorder.Starts.clear();
        launcher.StartEngineWorkers(TEngineType::etTrans, kApple);
        QCOMPARE(recorder.Starts.size(), 2);
        QCOMPARE(inputOf(recorder, u"deepl"_s), QByteArray("key=dk-late\n"));
    }
    // No path through either block used a blocking read.
    QCOMPARE(store.BlockingReads, 0);
    SetSecretStore(nullptr);
    OnlineKeys::ResetForTests();
}

void LauncherTest::modelBlockWorksUntilItsAnswer()
{
    fx::TProgramFolder folder(u"[TextTS]\nbing=必应翻译|1\nllm=大模型翻译|1\n"_s);
    vx::TRecordingLauncher recorder;
    TLookupLauncher launcher(*folder.App, recorder, folder.Path);
    launcher.SetPages(folder.Trans.get(), folder.Dict.get(), folder.Exam.get());
    launcher.SetProcessEvents([] {});
    launcher.DoLookup(TEngineType::etTrans, kApple);
    // Only the model's block waits; the other engine has none until it answers.
    QCOMPARE(fx::Summary(folder.TransWB),
             u"H#大模型翻译#{<p class=\"note pending\">正在等待模型回答…</p>}F"_s);

    // A separate intake shares the same pages, so results land on the page the launcher just
    // filled with the waiting block.
    TResultIntake intake(*folder.App);
    intake.SetPages(folder.Trans.get(), folder.Dict.get(), folder.Exam.get());
    // bing answers first, so its block comes before the llm block that replaces the waiting note.
    intake.AnalyseResult(
        uR"({successed:"true",datatype:"text",libname:"bing",list:[{src:"",tar:"必应"}]})"_s);
    intake.AnalyseResult(
        uR"({successed:"true",datatype:"text",libname:"llm",list:[{src:"",tar:"苹果"}]})"_s);
    // The answer takes the waiting block's place, after the answers before it.
    QCOMPARE(fx::Summary(folder.TransWB), u"H#必应翻译#{<必应>}#大模型翻译#{<苹果>}F"_s);
    // A later message of the engine joins its block.
    intake.AnalyseResult(
        uR"({successed:"true",datatype:"text",libname:"llm",list:[],note:"额度已用完",setup:"0"})"_s);
    // The note is placed before the earlier item inside the same block, not in a new block.
    QCOMPARE(fx::Summary(folder.TransWB),
             u"H#必应翻译#{<必应>}#大模型翻译#{<p class=\"note\">额度已用完</p><苹果>}F"_s);
}

void LauncherTest::missingWorkerIsSilent()
{
    fx::TProgramFolder folder;
    vx::TDetachedLauncher real;
    TLookupLauncher launcher(*folder.App, real, folder.Path); // no worker programs there
    launcher.SetPages(folder.Trans.get(), folder.Dict.get(), folder.Exam.get());
    // Missing programs fail without any message: the page is cleared and shown, and the last log
    // line is the usual one.
    launcher.DoLookup(TEngineType::etDict, kApple);
    QCOMPARE(fx::Summary(folder.DictWB), u"HF"_s);
    QCOMPARE(folder.LogMessages().constLast(), u"FDoTranslate.TranslateText(FFindkey)"_s);
}

void ProcessThdTest::runsOnItsOwnThreadAndFreesItself()
{
    std::atomic<bool> ran{false};
    std::atomic<bool> otherThread{false};
    QThread *const mine = QThread::currentThread();
    // QPointer becomes null when the object is deleted, which is how the test sees it free itself.
    QPointer<TProcessThd> thd = TProcessThd::RunInThread([&] {
        // Atomics, because these are written on the worker thread and read on the test thread.
        otherThread = QThread::currentThread() != mine;
        ran = true;
    });
    QVERIFY(!thd.isNull());
    QTRY_VERIFY(thd.isNull()); // deleted itself once done
    QVERIFY(ran);
    QVERIFY(otherThread);
}

void ProcessThdTest::failureInsideIsSwallowed()
{
    QPointer<TProcessThd> thd =
        TProcessThd::RunInThread([] { throw std::runtime_error("speech failed"); });
    QTRY_VERIFY(thd.isNull());
    // An empty function is accepted too and the object is freed all the same.
    QPointer<TProcessThd> empty = TProcessThd::RunInThread({});
    QTRY_VERIFY(empty.isNull());
}
