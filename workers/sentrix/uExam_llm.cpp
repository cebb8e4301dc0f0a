#include "uExam_llm.h"

#include "TextRules.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using vx::TOnlineError;

TExamLlm::TExamLlm()
{
    Http.TimeOut = 60000;
}

bool TExamLlm::Search()
{
    LibName = u"llm"_s;
    const QString source = vx::LanguageName(SrcLanguage);
    const QString target = vx::LanguageName(TarLanguage);
    const QString query = vx::Trim(SearchExam);
    if (query.isEmpty())
        return false;
    if (source.isEmpty() || target.isEmpty()) {
        Note = vx::OnlineErrorText(TOnlineError::Unsupported);
        return true;
    }
    Note = vx::MissingSettingNote(*vx::OnlineServiceById(u"llm"_s));
    if (!Note.isEmpty()) {
        NoteSetup = true;
        return true;
    }
    // The main program hands over the engine's ExamReturnMaxCount.
    bool ok = false;
    int count = vx::WorkerInput().value(u"count"_s).toInt(&ok);
    if (!ok || count <= 0)
        count = 5;
    count = qMin(count, 20);
    const QString system =
        u"You give example sentences for language learners. The user gives a "_s + source +
        u" word or phrase. Answer with one JSON object only, no other text: {\"examples\": ["_s +
        QString::number(count) + u" objects {\"src\": a natural "_s + source +
        u" sentence using it, \"tar\": its translation into "_s + target + u"}]}."_s;
    QString answer;
    TOnlineError error = TOnlineError::None;
    QString detail;
    if (!vx::ChatComplete(Http, system, query, true, answer, error, detail)) {
        Note = vx::OnlineErrorText(error, detail);
        NoteSetup = error == TOnlineError::KeyRefused;
        return true;
    }
    if (!ParseAnswer(answer, count))
        Note = vx::OnlineErrorText(TOnlineError::Unreadable);
    return true;
}

bool TExamLlm::ParseAnswer(const QString &answer, int count)
{
    const QJsonObject o = vx::JsonInAnswer(answer).object();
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
