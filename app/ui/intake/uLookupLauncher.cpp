#include "uLookupLauncher.h"

#include "OnlineServices.h"
#include "WorkerCommand.h"
#include "uHtmlModel.h"
#include "uLog.h"
#include "uOnlineKeys.h"
#include "uUnit.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

TLookupLauncher::TLookupLauncher(TVornix &app, vx::IProcessLauncher &launcher,
                                 const QString &programFolder)
    : FApp(app), FLauncher(launcher), FProgramFolder(QDir::fromNativeSeparators(programFolder))
{
    if (!FProgramFolder.endsWith(u'/'))
        FProgramFolder += u'/';
    // The keys of the enabled online engines are asked for in the background
    // now, so a lookup finds them known and never waits on the secret store.
    for (int i = 0; i < FApp.EngineCount(); ++i) {
        const TEngineInfo engine = FApp.GetEngine(i);
        if (engine.Active)
            OnlineKeys::Prefetch(engine.EngineType, engine.EngineCode);
    }
}

void TLookupLauncher::SetPages(THTMLModel *trans, THTMLModel *dict, THTMLModel *exam)
{
    FTransHtmlModel = trans;
    FDictHtmlModel = dict;
    FExamHtmlModel = exam;
}

QString TLookupLauncher::WorkerProgram(TEngineType kind)
{
    return vx::WorkerProgramFor(OnlineKeys::KindName(kind));
}

void TLookupLauncher::ProcessEvents()
{
    if (FProcessEvents)
        FProcessEvents();
    else
        QCoreApplication::processEvents();
}

void TLookupLauncher::Start(const QString &program, const QString &command, const QByteArray &input)
{
    // The full path: a bare name would be looked up on PATH, not beside us.
    // The command travels as one argv element, never through a shell; keys
    // travel on the worker's standard input, never in its arguments.
    FLauncher.startDetachedWithInput(FProgramFolder + program, {vx::CommandArgument(command)},
                                     FProgramFolder, input);
}

void TLookupLauncher::ShowPending(TEngineType kind, const TEngineInfo &engine)
{
    THTMLModel *page = kind == TEngineType::etTrans  ? FTransHtmlModel
                       : kind == TEngineType::etDict ? FDictHtmlModel
                                                     : FExamHtmlModel;
    if (!page)
        return;
    page->AddPending(engine, u"正在等待模型回答…"_s);
    page->Show();
}

void TLookupLauncher::DoLookup(TEngineType kind, const TLookupQuery &query)
{
    THTMLModel *page = nullptr;
    switch (kind) {
    case TEngineType::etTrans:
        Log(u"开始查询翻译:"_s + query.Findkey);
        page = FTransHtmlModel;
        break;
    case TEngineType::etDict:
        Log(u"开始查询词典:"_s + query.Findkey);
        page = FDictHtmlModel;
        break;
    case TEngineType::etExample:
        Log(u"开始查询例句:"_s + query.Findkey);
        page = FExamHtmlModel;
        break;
    default:
        return;
    }
    if (page) {
        page->Clear();
        page->Show();
    }
    if (kind == TEngineType::etDict) {
        Log(u"开始查询本地词典:"_s + query.Findkey);
        if (FLocalLookup)
            FLocalLookup(query);
        Log(u"本地词典查询完成，开始查询网络词典:"_s + query.Findkey);
        StartWebDictLookup(query);
    }
    StartEngineWorkers(kind, query);
}

int TLookupLauncher::StartEngineWorkers(TEngineType kind, const TLookupQuery &query)
{
    const QString program = WorkerProgram(kind);
    if (program.isEmpty())
        return 0;
    int started = 0;
    // The registry does not change during a run, but the message loop runs
    // between starts, so read it entry by entry rather than holding a copy.
    for (int i = 0; i < FApp.EngineCount(); ++i) {
        const TEngineInfo engine = FApp.GetEngine(i);
        if (engine.EngineType != kind || !engine.Active)
            continue;
        ProcessEvents();
        const QString command = vx::BuildEngineCommand(engine.EngineCode, query.Findkey,
                                                       query.SourceLanguage, query.TargetLanguage);
        Log(command);
        // A model may take up to a minute: its block says it is working.
        if (engine.EngineCode.compare(u"llm"_s, Qt::CaseInsensitive) == 0)
            ShowPending(kind, engine);
        // Its keys go on its input; a worker whose keys the store has not
        // answered yet starts once it has (or after its time limit).
        OnlineKeys::WhenKnown(kind, engine.EngineCode,
                              [this, alive = std::weak_ptr<int>(FAlive), program, command, kind,
                               code = engine.EngineCode, count = engine.MaxReturnCount] {
                                  if (!alive.expired())
                                      Start(program, command,
                                            OnlineKeys::WorkerInput(kind, code, count));
                              });
        ++started;
    }
    Log(u"FDoTranslate.TranslateText(FFindkey)"_s);
    return started;
}

void TLookupLauncher::StartWebDictLookup(const TLookupQuery &query)
{
    const TWebDictInfo info = FApp.WebDictInfo;
    if (!info.Active)
        return;
    Log(u"开始查询本地词典:"_s + query.Findkey);
    ProcessEvents();
    const QString command =
        vx::BuildWebDictSearchCommand(info.ServerURL, info.LoginName, info.Password,
                                      query.SourceLanguage, query.TargetLanguage, query.Findkey);
    // The digest never reaches the log: the logged command carries *** instead.
    Log(vx::BuildWebDictSearchCommand(info.ServerURL, info.LoginName, u"***"_s,
                                      query.SourceLanguage, query.TargetLanguage, query.Findkey));
    Start(QString::fromUtf16(WebDictProgram), command);
    Log(u"本地词典查询完成，开始查询网络词典:"_s + query.Findkey);
}
