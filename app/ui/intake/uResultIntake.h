#pragma once
// Taking in one worker result: the text is parsed with the lenient reader,
// routed by its data type and appended as one engine block to the page of its
// kind, which is then rendered again. Results are not tied to the query that
// caused them: whatever arrives joins whatever page of its kind is current.
#include "JsonDialect.h"
#include "uDataType.h"

#include <QString>
#include <functional>

class TVornix;
class THTMLModel;

class TResultIntake
{
public:
    // What a "check" result carries to the options dialog: ok is true only
    // for a state of exactly "True".
    using TServerCheck = std::function<void(bool ok, const QString &msg)>;

    explicit TResultIntake(TVornix &app);

    // The result pages; any may be null while the pages do not exist yet.
    void SetPages(THTMLModel *trans, THTMLModel *dict, THTMLModel *exam);
    // The current query on screen, read when an example result arrives.
    void SetCurrentQuery(std::function<QString()> fn) { FCurrentQuery = std::move(fn); }
    // Set while the options dialog is open; empty otherwise.
    void SetServerCheck(TServerCheck fn) { FServerCheck = std::move(fn); }
    // The same for an online service's test: the engine code comes too.
    using TOnlineCheck = std::function<void(const QString &engine, bool ok, const QString &msg)>;
    void SetOnlineCheck(TOnlineCheck fn) { FOnlineCheck = std::move(fn); }

    // One result text. Never throws: a text that is not JSON, or a result
    // without its list, is logged as "Error:" and leaves every page as it was.
    void AnalyseResult(const QString &text);

    // A service's message for the engine's block (kind "text", "dict", "exam").
    void AddNote(const QString &kind, const QString &engine, const QString &note, bool setup);
    void AddTextResult(const QString &engine, const vx::JsonValue &items);
    void AddDictResult(const QString &engine, const vx::JsonValue &items);
    void AddExamResult(const QString &engine, const vx::JsonValue &items);
    void ShowServerCheck(const vx::JsonValue &result);

    // Shows one page: 0 translation, 1 dictionary, 2 examples; others do nothing.
    void WMResultReady(int which);

private:
    TEngineInfo FindEngine(const QString &code, TEngineType kind) const;

    TVornix &FApp;
    THTMLModel *FTransHtmlModel = nullptr;
    THTMLModel *FDictHtmlModel = nullptr;
    THTMLModel *FExamHtmlModel = nullptr;
    std::function<QString()> FCurrentQuery;
    TServerCheck FServerCheck;
    TOnlineCheck FOnlineCheck;
};
