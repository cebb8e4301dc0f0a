/*
 * Takes in one worker result text. AnalyseResult parses it, stops on an unsuccessful result, and
 * uses the lowercased "datatype" field to pick a page. It removes the engine's waiting block, adds
 * any note, and then adds the items as one block. A "check" result goes to the options callbacks
 * instead. RequireList, RequirePage and a failed parse throw; only AnalyseResult catches, and it
 * only logs, so a note added before a later throw stays on the page.
 */
#include "uResultIntake.h"

#include "OnlineServices.h"
#include "TextRules.h"
#include "WorkerCommand.h"
#include "uHtmlModel.h"
#include "uLog.h"
#include "uUnit.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A failure inside one intake; it ends that intake only.
class TIntakeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws when the field is not an array, so none of the Add methods loops over a missing list.
const vx::JsonValue &RequireList(const vx::JsonValue &items)
{
    if (!items.isArray())
        throw TIntakeError("the result has no list");
    return items;
}

// Throws when the page of that kind is still null, which ends the intake at that point.
THTMLModel &RequirePage(THTMLModel *page)
{
    if (!page)
        throw TIntakeError("the result page does not exist yet");
    return *page;
}

const QString kIntakeDone = u"提取json数据完成，准备放入FTransHtmlModel"_s;

} // namespace

TResultIntake::TResultIntake(TVornix &app) : FApp(app) {}

void TResultIntake::SetPages(THTMLModel *trans, THTMLModel *dict, THTMLModel *exam)
{
    FTransHtmlModel = trans;
    FDictHtmlModel = dict;
    FExamHtmlModel = exam;
}

TEngineInfo TResultIntake::FindEngine(const QString &code, TEngineType kind) const
{
    TEngineInfo engine; // empty fields and a count of 0 when not registered
    FApp.FindEngine(code, kind, engine);
    return engine;
}

void TResultIntake::AnalyseResult(const QString &text)
{
    try {
        Log(u"进入AnalyseResult，准备读取Json数据"_s + text);
        QString error;
        const std::optional<vx::JsonValue> parsed = vx::ParseJson(text, &error);
        if (!parsed)
            throw TIntakeError(("the result is not JSON: " + error.toStdString()).c_str());
        const vx::JsonValue &json = *parsed;
        const bool success = json.B(u"successed");
        // Lowercasing lets "Text" or "DICT" route like "text" and "dict"; the engine code is kept
        // as it was sent.
        const QString kind = vx::AsciiLower(json.S(u"datatype"));
        const QString engine = json.S(u"libname");
        Log(u"读取Json数据完成"_s);
        // An unsuccessful result changes no page, not even by a note.
        if (!success)
            return;
        // The list is read for every kind. Only the Add methods reject a list that is not an
        // array, so a "check" result needs none.
        const vx::JsonValue &items = json.A(u"list");
        Log(u"准备提取json数据"_s);
        // A service's message goes into the block first; the items (if any)
        // then join the same block and the page is shown.
        // A slow engine's "working" block gives way to its answer.
        THTMLModel *page = kind == u"text"_s   ? FTransHtmlModel
                           : kind == u"dict"_s ? FDictHtmlModel
                           : kind == u"exam"_s ? FExamHtmlModel
                                               : nullptr;
        if (page)
            page->TakePending(engine);
        const QString note = json.S(u"note");
        // The setup flag is true only for a "setup" value of exactly "1".
        if (!note.isEmpty())
            AddNote(kind, engine, note, json.S(u"setup") == u"1"_s);
        if (kind == u"text"_s)
            AddTextResult(engine, items);
        if (kind == u"exam"_s)
            AddExamResult(engine, items);
        if (kind == u"dict"_s)
            AddDictResult(engine, items);
        // Any other kind changes nothing and is still logged as done.
        if (kind == u"check"_s)
            ShowServerCheck(json);
        Log(u"提取json数据完成"_s);
        Log(engine + u':');
    } catch (const std::exception &e) {
        Log(u"Error:"_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(u"Error:unknown failure in the result intake"_s);
    }
}

void TResultIntake::AddNote(const QString &kind, const QString &engine, const QString &note,
                            bool setup)
{
    TEngineInfo block;
    THTMLModel *page = nullptr;
    if (kind == u"text"_s) {
        block.EngineName = FindEngine(engine, TEngineType::etTrans).EngineName;
        block.EngineType = TEngineType::etTrans;
        page = FTransHtmlModel;
    } else if (kind == u"dict"_s) {
        block.EngineName = FindEngine(engine, TEngineType::etDict).EngineName;
        block.EngineType = TEngineType::etDict;
        page = FDictHtmlModel;
    } else if (kind == u"exam"_s) {
        // For examples the whole registered entry is copied, and its count later limits the items;
        // the other kinds take only the name.
        block = FindEngine(engine, TEngineType::etExample);
        block.EngineType = TEngineType::etExample;
        page = FExamHtmlModel;
    } else {
        return;
    }
    // The code comes from the result in every case, so a block is labelled even when the engine is
    // not registered.
    block.EngineCode = engine;
    RequirePage(page).AddNote(block, note, setup);
}

void TResultIntake::AddTextResult(const QString &engine, const vx::JsonValue &items)
{
    TEngineInfo block;
    block.EngineCode = engine;
    block.EngineName = FindEngine(engine, TEngineType::etTrans).EngineName;
    block.EngineType = TEngineType::etTrans;
    TSentenceList sentences;
    // Each item replaces the one before: the last translation is the one shown.
    for (const vx::JsonValue &item : RequireList(items).elements()) {
        TSentenceInfo sentence;
        sentence.EngineCode = engine;
        sentence.Target = item.S(u"tar");
        // With an empty list the sentences stay empty, and an empty block is still added and
        // shown.
        sentences = {sentence};
    }
    Log(kIntakeDone);
    THTMLModel &page = RequirePage(FTransHtmlModel);
    page.Add(sentences, block, TWordInfo());
    page.Show();
}

void TResultIntake::AddDictResult(const QString &engine, const vx::JsonValue &items)
{
    TEngineInfo block;
    block.EngineCode = engine;
    // The term server's results get a fixed name instead of the name from the registry.
    block.EngineName = vx::SameText(engine, u"Term"_s)
                           ? u"共享词典"_s
                           : FindEngine(engine, TEngineType::etDict).EngineName;
    block.EngineType = TEngineType::etDict;
    TWordList words;
    for (const vx::JsonValue &item : RequireList(items).elements()) {
        TWordInfo word;
        word.Nature = item.S(u"cx");
        word.Target = item.S(u"tar");
        word.EngineCode = engine;
        words.append(word);
    }
    Log(kIntakeDone);
    THTMLModel &page = RequirePage(FDictHtmlModel);
    page.Add(words, block);
    page.Show();
}

void TResultIntake::AddExamResult(const QString &engine, const vx::JsonValue &items)
{
    TWordInfo keyword;
    // Without a query callback the keyword is empty.
    keyword.Source = FCurrentQuery ? FCurrentQuery() : QString();
    keyword.Target = keyword.Source;
    TEngineInfo block = FindEngine(engine, TEngineType::etExample);
    block.EngineType = TEngineType::etExample;
    TSentenceList sentences;
    const std::vector<vx::JsonValue> &list = RequireList(items).elements();
    // Example: a registered count of 3 and 10 items give 3 sentences. An unregistered engine has a
    // count of 0, so it gets an empty block.
    for (std::size_t i = 0; i < list.size() && std::int64_t(i) < block.MaxReturnCount; ++i) {
        TSentenceInfo sentence;
        sentence.EngineCode = engine;
        sentence.Source = list[i].S(u"src");
        sentence.Target = list[i].S(u"tar");
        sentences.append(sentence);
    }
    Log(kIntakeDone);
    THTMLModel &page = RequirePage(FExamHtmlModel);
    page.Add(sentences, block, keyword);
    page.Show();
}

void TResultIntake::ShowServerCheck(const vx::JsonValue &result)
{
    // A check named after an online service's engine is that service's test
    // from the options page; any other is the term server's.
    const QString engine = vx::AsciiLower(result.S(u"libname"));
    // The lowercased code is tried as an engine of each of the three kinds.
    if (vx::OnlineServiceFor(u"text"_s, engine) || vx::OnlineServiceFor(u"dict"_s, engine) ||
        vx::OnlineServiceFor(u"exam"_s, engine)) {
        if (FOnlineCheck)
            FOnlineCheck(engine, result.S(u"state") == u"True"_s, result.S(u"msg"));
        return;
    }
    if (!FServerCheck)
        return;
    // Exceptions thrown by the options callback are swallowed here.
    try {
        FServerCheck(result.S(u"state") == u"True"_s, result.S(u"msg"));
    } catch (...) {
        // Failures here are ignored.
    }
}

void TResultIntake::WMResultReady(int which)
{
    Log(u"有查询结果返回。:"_s + QString::number(which));
    THTMLModel *page = nullptr;
    switch (which) {
    case 0:
        page = FTransHtmlModel;
        break;
    case 1:
        page = FDictHtmlModel;
        break;
    case 2:
        page = FExamHtmlModel;
        break;
    default:
        return;
    }
    // A page that does not exist yet is skipped.
    if (page)
        page->Show();
}
