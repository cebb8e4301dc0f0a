/*
 * Holds what the online-service engines share. ServiceField takes a setting first from the
 * name=value input read once from standard input, else from the services.ini values of
 * EngineServices. TOnlineTextLib::Search checks languages and settings, cuts the text with
 * SplitAtSentenceEnds, has the subclass translate each piece and rejoins the results, turning the
 * first failure into a note. ChatComplete and AskModelForObject do the same for a chat-completion
 * endpoint, mapping statuses and provider codes to TOnlineError.
 */
#include "OnlineEngine.h"

#include "Services.h"
#include "TextRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

#include <iterator>
#include <optional>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

// Empty until the first WorkerInput or SetWorkerInput call; once set, standard input is never read
// again.
std::optional<QHash<QString, QString>> gInput;

QHash<QString, QString> ReadStdin()
{
    // On a terminal nothing is read, so the call does not wait for typing.
    if (::isatty(0))
        return {};
    QByteArray bytes;
    char buffer[4096];
    // The main program writes everything before the start; a pipe someone
    // keeps open without writing must not hold the worker.
    while (bytes.size() < 65536) {
        // Each read waits at most 2 s for data. A silent pipe, a poll error or end of file ends
        // the loop, and reading stops once 64 KiB or slightly more has arrived.
        pollfd pfd{0, POLLIN, 0};
        if (::poll(&pfd, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return DecodeWorkerInput(bytes);
}

} // namespace

const QHash<QString, QString> &WorkerInput()
{
    if (!gInput)
        gInput = ReadStdin();
    return *gInput;
}

void SetWorkerInput(const QHash<QString, QString> &values)
{
    gInput = values;
}

QString ServiceField(const TOnlineService &service, TServiceField field)
{
    // The options page's test hands over what is typed, saved or not.
    QString given = Trim(WorkerInput().value(FieldName(field)));
    // Secret fields never fall back to services.ini, so an empty given key stays empty. Given
    // addresses lose their trailing slashes, as the ini addresses do, so base plus path has one
    // slash.
    if (!given.isEmpty() || IsSecretField(field)) {
        if (field == TServiceField::Address)
            while (given.endsWith(u'/'))
                given.chop(1);
        return given;
    }
    const TServices &ini = EngineServices();
    if (field == TServiceField::Address)
        return ini.Address(service.Id);
    return Trim(ini.Option(service.Id + u'.' + FieldName(field)));
}

QString OnlineErrorText(TOnlineError error, const QString &detail)
{
    // In TOnlineError's order.
    static constexpr const char16_t *kTexts[] = {
        nullptr,
        u"密钥被拒绝，请检查密钥是否正确",
        u"额度已用完",
        u"请求过于频繁，请稍后再试",
        u"文本过长",
        u"服务暂时不可用，请稍后再试",
        u"服务的回复无法读取",
        u"服务不支持这一语言",
        u"无法连接服务（超时或网络不通）",
        u"没有找到这个词条",
        u"服务返回了错误",
    };
    // Keeps the table at one entry per enumerator, since the text is picked by the enum's integer
    // value.
    static_assert(std::size(kTexts) == std::size_t(TOnlineError::Other) + 1);
    if (error == TOnlineError::None)
        return {};
    QString text = QString::fromUtf16(kTexts[int(error)]);
    // The detail is cut to 120 characters and placed in full-width brackets after the message.
    if (!detail.isEmpty())
        text += u"（"_s + detail.left(120) + u"）"_s;
    return text;
}

TOnlineError ErrorFromStatus(int status)
{
    if (status == 401 || status == 403)
        return TOnlineError::KeyRefused;
    if (status == 429)
        return TOnlineError::TooMany;
    if (status == 413 || status == 414)
        return TOnlineError::TooLong;
    if (status == 404)
        return TOnlineError::NotFound;
    if (status >= 500)
        return TOnlineError::Unavailable;
    // This check comes after the specific codes, so for example 302 and 400 both give Other, while
    // 2xx and lower give None.
    if (status >= 300) // a redirect included: keys are not sent on
        return TOnlineError::Other;
    return TOnlineError::None;
}

QStringList SplitAtSentenceEnds(const QString &text, int limit)
{
    QStringList pieces;
    if (limit <= 0 || text.size() <= limit) {
        if (!text.isEmpty())
            pieces << text;
        return pieces;
    }
    auto isEnd = [](QChar c) {
        return c == u'。' || c == u'！' || c == u'？' || c == u'.' || c == u'!' || c == u'?' ||
               c == u'\n' || c == u'；' || c == u';';
    };
    qsizetype start = 0;
    // For example, "Hello. World foo" with limit 10: the window holds indexes 0 to 9 and the last
    // end is the period at 5. The cut moves past the space to 7, giving "Hello. " and then "World
    // foo", which fits.
    while (start < text.size()) {
        if (text.size() - start <= limit) {
            pieces << text.mid(start);
            break;
        }
        const qsizetype hard = start + limit; // first character past the window
        qsizetype cut = -1;
        // Last sentence end in the window, with the white space after it.
        for (qsizetype i = hard - 1; i > start; --i) {
            if (isEnd(text.at(i))) {
                cut = i + 1;
                break;
            }
        }
        if (cut < 0)
            for (qsizetype i = hard - 1; i > start; --i)
                if (text.at(i).isSpace()) {
                    cut = i + 1;
                    break;
                }
        if (cut < 0)
            cut = hard;
        // Never split a surrogate pair.
        if (cut < text.size() && text.at(cut).isLowSurrogate() && cut - 1 > start)
            --cut;
        // Spaces after the cut join this piece, but never beyond the window, so the piece stays
        // within the limit.
        while (cut < text.size() && cut < hard && text.at(cut).isSpace())
            ++cut;
        pieces << text.mid(start, cut - start);
        start = cut;
    }
    return pieces;
}

QJsonDocument ReplyJson(const THttpReply &reply)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(reply.Body, &error);
    // Any parse error gives a null document, whose object() is empty, so the callers' lookups
    // simply find nothing.
    if (error.error != QJsonParseError::NoError)
        return {};
    return doc;
}

bool NotReceived(const THttpReply &reply, TOnlineError &error)
{
    if (reply.Received)
        return false;
    error = TOnlineError::NoReply;
    return true;
}

bool TakeText(const QJsonValue &value, QString &out, TOnlineError &error)
{
    if (!value.isString()) {
        error = TOnlineError::Unreadable;
        return false;
    }
    out = value.toString();
    return true;
}

QString TOnlineTextLib::Field(TServiceField field) const
{
    const TOnlineService *service = OnlineServiceById(ServiceId());
    return service ? ServiceField(*service, field) : QString();
}

bool TOnlineTextLib::Search()
{
    LibName = Code();
    FSrcLangStr = LangCode(SrcLanguage, false);
    FTarLangStr = LangCode(TarLanguage, true);
    const TOnlineService *service = OnlineServiceById(ServiceId());
    if (!service)
        return false;
    // An empty language code means the provider lacks the pair; true is returned so that the note
    // still goes out.
    if (Trim(FSrcLangStr).isEmpty() || Trim(FTarLangStr).isEmpty()) {
        Note = OnlineErrorText(TOnlineError::Unsupported);
        return true;
    }
    // Nothing is sent without what the service needs.
    Note = MissingSettingNote(*service);
    if (!Note.isEmpty()) {
        NoteSetup = true;
        return true;
    }
    if (Trim(SearchText).isEmpty())
        return false;
    QString joined;
    for (const QString &piece : SplitAtSentenceEnds(SearchText, PieceLimit())) {
        // White space after a piece goes back after its translation.
        qsizetype body = piece.size();
        // For example, the piece "Hello. " sends "Hello." and appends the space after its
        // translation; a piece of spaces only is copied without a request.
        while (body > 0 && piece.at(body - 1).isSpace())
            --body;
        if (body == 0) {
            joined += piece;
            continue;
        }
        QString translation;
        TOnlineError error = TOnlineError::None;
        QString detail;
        ++Requests;
        // The first failing piece stops the search, and earlier translations are dropped. A
        // failure that left error None is reported as Unreadable. Only a refused key marks the
        // note as a settings problem.
        if (!TranslatePiece(piece.left(body), translation, error, detail)) {
            Note = OnlineErrorText(error == TOnlineError::None ? TOnlineError::Unreadable : error,
                                   detail);
            NoteSetup = error == TOnlineError::KeyRefused;
            return true;
        }
        joined += translation.trimmed() + piece.mid(body);
    }
    // The whole joined translation becomes one record with an empty source.
    TextRecList = {TTextRec{QString(), joined}};
    return true;
}

QString LanguageName(int lcid)
{
    // The keys are Windows locale ids; both 1034 and 3082 give Spanish.
    switch (lcid) {
    case 1031:
        return u"German"_s;
    case 1033:
        return u"English"_s;
    case 1034:
    case 3082:
        return u"Spanish"_s;
    case 1036:
        return u"French"_s;
    case 1040:
        return u"Italian"_s;
    case 1041:
        return u"Japanese"_s;
    case 1042:
        return u"Korean"_s;
    case 1049:
        return u"Russian"_s;
    case 2052:
        return u"Simplified Chinese"_s;
    case 1028:
        return u"Traditional Chinese"_s;
    case 2070:
        return u"Portuguese"_s;
    case 14337:
        return u"Arabic"_s;
    default:
        return {};
    }
}

QString MissingSettingNote(const TOnlineService &service)
{
    // Only the first missing field, in the order of Required, is named.
    for (TServiceField field : service.Required)
        if (ServiceField(service, field).isEmpty())
            return u"未填写"_s + service.Name + u"的"_s + FieldLabel(field) +
                   u"，请在 选项 › 在线服务 中填写"_s;
    return {};
}

bool ChatComplete(THttpClient &http, const QString &system, const QString &user, bool json,
                  QString &answer, TOnlineError &error, QString &detail)
{
    const TOnlineService *service = OnlineServiceById(u"llm"_s);
    if (!service)
        return false;
    const QString base = ServiceField(*service, TServiceField::Address);
    const QString key = ServiceField(*service, TServiceField::Key);
    QJsonObject body{
        {u"model"_s, ServiceField(*service, TServiceField::Model)},
        {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, system}},
                                   QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, user}}}},
        {u"temperature"_s, 0},
        {u"stream"_s, false}};
    if (json)
        body.insert(u"response_format"_s, QJsonObject{{u"type"_s, u"json_object"_s}});
    THttpHeaders headers{{"Content-Type", "application/json"}};
    if (!key.isEmpty())
        headers.append({"Authorization", "Bearer " + key.toUtf8()});
    http.TimeOut = 60000;
    http.FollowRedirects = false; // the key would go along
    // The worker backstop is pushed to 75 s so it does not end the process during the 60 s wait.
    ExtendWorkerBackstop(75);
    const THttpReply reply = http.Send("POST", base + u"/chat/completions"_s, headers,
                                       QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (NotReceived(reply, error))
        return false;
    const QJsonObject doc = ReplyJson(reply).object();
    if (reply.Status != 200) {
        const QJsonObject e = doc.value(u"error"_s).toObject();
        // The provider code may be a string or a number; going through a variant turns either into
        // text.
        const QString code = e.value(u"code"_s).toVariant().toString();
        detail = e.value(u"message"_s).toString();
        if (detail.isEmpty())
            detail = QString::number(reply.Status);
        // The status gives the first guess, and a known provider code then overrides it. A 404
        // without such a code becomes Other instead of NotFound.
        error = ErrorFromStatus(reply.Status);
        if (code == u"insufficient_quota"_s)
            error = TOnlineError::Quota;
        else if (code == u"context_length_exceeded"_s)
            error = TOnlineError::TooLong;
        else if (reply.Status == 404)
            error = TOnlineError::Other; // usually an unknown model
        return false;
    }
    const QJsonArray choices = doc.value(u"choices"_s).toArray();
    if (!TakeText(choices.at(0).toObject().value(u"message"_s).toObject().value(u"content"_s),
                  answer, error))
        return false;
    // Reasoning models put their thoughts first.
    const qsizetype think = answer.indexOf(u"</think>"_s);
    // The answer is cut only when it starts with <think> and has a closing tag; 8 is the length of
    // "</think>", so only the text after the tag is kept.
    if (answer.trimmed().startsWith(u"<think>"_s) && think >= 0)
        answer = answer.mid(think + 8);
    answer = answer.trimmed();
    return true;
}

QJsonDocument JsonInAnswer(const QString &answer)
{
    // Takes the span from the first { to the last }, so a fenced ```json {"a":1} ``` gives
    // {"a":1}. Anything that is not a single object gives a null document.
    const qsizetype open = answer.indexOf(u'{');
    const qsizetype close = answer.lastIndexOf(u'}');
    if (open < 0 || close <= open)
        return {};
    QJsonParseError error;
    QJsonDocument doc =
        QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc;
}

bool AskModelForObject(THttpClient &http, const QString &source, const QString &target,
                       const QString &system, const QString &query, QJsonObject &object,
                       QString &note, bool &noteSetup)
{
    // Nothing is sent when a language has no English name or an llm setting is missing. noteSetup
    // is set only for a missing setting or a refused key.
    if (source.isEmpty() || target.isEmpty()) {
        note = OnlineErrorText(TOnlineError::Unsupported);
        return false;
    }
    note = MissingSettingNote(*OnlineServiceById(u"llm"_s));
    if (!note.isEmpty()) {
        noteSetup = true;
        return false;
    }
    QString answer;
    TOnlineError error = TOnlineError::None;
    QString detail;
    if (!ChatComplete(http, system, query, true, answer, error, detail)) {
        note = OnlineErrorText(error, detail);
        noteSetup = error == TOnlineError::KeyRefused;
        return false;
    }
    // An answer without a usable object still returns true, with the object left empty.
    object = JsonInAnswer(answer).object();
    return true;
}

} // namespace vx
