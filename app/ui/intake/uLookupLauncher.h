#pragma once
// The worker-start side of a lookup: which worker program serves which kind
// of engine, the command each worker gets, and one detached start per enabled
// engine of the kind, in registry order. Nothing is waited for and no
// process handle is kept; a worker that cannot start simply sends nothing.
#include "ProcessLauncher.h"
#include "uDataType.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TVornix;
class THTMLModel;

struct TLookupQuery
{
    QString Findkey;                 // trimmed, prefix removed
    std::int32_t SourceLanguage = 0; // LCIDs
    std::int32_t TargetLanguage = 0;
};

class TLookupLauncher
{
public:
    // programFolder: where the worker programs lie (ends with or without '/').
    TLookupLauncher(TVornix &app, vx::IProcessLauncher &launcher, const QString &programFolder);

    // Lets the message loop run between two starts (results of workers
    // already started may be taken in there). Defaults to processEvents.
    void SetProcessEvents(std::function<void()> fn) { FProcessEvents = std::move(fn); }
    // The dictionary kind's local search and its blocks (run inside DoLookup).
    void SetLocalLookup(std::function<void(const TLookupQuery &)> fn)
    {
        FLocalLookup = std::move(fn);
    }
    // The result pages; any may be null while the pages do not exist yet.
    void SetPages(THTMLModel *trans, THTMLModel *dict, THTMLModel *exam);

    // A whole lookup of one kind (etTrans, etDict or etExample): the page of
    // the kind cleared and shown empty, for the dictionary kind the local
    // search and the term server, then the engine workers. Other kinds do nothing.
    void DoLookup(TEngineType kind, const TLookupQuery &query);

    // One worker per enabled engine of the kind, in registry order. Returns
    // how many starts were asked for (whether each started is not noticed).
    int StartEngineWorkers(TEngineType kind, const TLookupQuery &query);
    // The term-server worker, when the shared web dictionary is active.
    void StartWebDictLookup(const TLookupQuery &query);

    // Worker program file name for an engine kind; empty for other kinds.
    static QString WorkerProgram(TEngineType kind);
    static constexpr const char16_t *WebDictProgram = u"webglossan";

private:
    void Start(const QString &program, const QString &command, const QByteArray &input = {});
    void ProcessEvents();
    void ShowPending(TEngineType kind, const TEngineInfo &engine);

    TVornix &FApp;
    vx::IProcessLauncher &FLauncher;
    QString FProgramFolder; // ends with '/'
    std::function<void()> FProcessEvents;
    std::function<void(const TLookupQuery &)> FLocalLookup;
    THTMLModel *FTransHtmlModel = nullptr;
    THTMLModel *FDictHtmlModel = nullptr;
    THTMLModel *FExamHtmlModel = nullptr;
    // Keys answered after this launcher is gone start nothing.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
