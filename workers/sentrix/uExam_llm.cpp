/*
 * Asks the user's chat model for example sentences of the search term as one JSON object, and
 * turns its examples into ExamRecList pairs, up to a requested count.
 */
#include "uExam_llm.h"

#include "TextRules.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using vx::TOnlineError;

bool TExamLlm::Search()
{
    LibName = u"llm"_s;
    const QString source = vx::LanguageName(SrcLanguage);
    const QString target = vx::LanguageName(TarLanguage);
    const QString query = vx::Trim(SearchExam);
    if (query.isEmpty())
        return false;
    // The main program hands over the engine's ExamReturnMaxCount.
    bool ok = false;
    int count = vx::WorkerInput().value(u"count"_s).toInt(&ok);
    // A missing, non-numeric or non-positive count falls back to 5, and any count is capped at 20,
    // so 50 gives 20.
    if (!ok || count <= 0)
        count = 5;
    count = qMin(count, 20);
    const QString system =
        u"You give example sentences for language learners. The user gives a "_s + source +
        u" word or phrase. Answer with one JSON object only, no other text: {\"examples\": ["_s +
        QString::number(count) + u" objects {\"src\": a natural "_s + source +
        u" sentence using it, \"tar\": its translation into "_s + target + u"}]}."_s;
    QJsonObject o;
    // An answer that yields no usable example sets Note to the Unreadable text. Search returns
    // true either way once the query is not empty.
    if (vx::AskModelForObject(Http, source, target, system, query, o, Note, NoteSetup) &&
        !ParseAnswer(o, count))
        Note = vx::OnlineErrorText(TOnlineError::Unreadable);
    return true;
}

bool TExamLlm::ParseAnswer(const QJsonObject &o, int count)
{
    // Entries beyond count are dropped and those with an empty src are skipped; an empty tar is
    // kept.
    for (const QJsonValue &e : o.value(u"examples"_s).toArray()) {
        if (ExamRecList.size() >= count)
            break;
        const QString src = e.toObject().value(u"src"_s).toString().trimmed();
        const QString tar = e.toObject().value(u"tar"_s).toString().trimmed();
        if (!src.isEmpty())
            ExamRecList.append(TExamRec{src, tar});
    }
    return !ExamRecList.isEmpty();
}
