#pragma once
// What the engines of the user's own online services share: the keys handed
// over on standard input, the addresses and options of services.ini, the
// provider errors as short Chinese messages, splitting long texts at
// sentence ends, and the base of the translation engines.
#include "HttpClient.h"
#include "OnlineServices.h"
#include "WorkerFrame.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace vx {

// The name=value lines the main program wrote to this worker's standard
// input, read once on first use (nothing when stdin is a terminal or empty).
const QHash<QString, QString> &WorkerInput();
// Tests running engines in-process put their own values in place.
void SetWorkerInput(const QHash<QString, QString> &values);

// A service's setting: the secrets from the worker's input, the address
// from services.ini [services] <id>, region and model from [options] <id>.<field>.
QString ServiceField(const TOnlineService &service, TServiceField field);

// Lets the worker process live at least this many seconds from now (slow models).
void ExtendWorkerBackstop(int seconds);

enum class TOnlineError
{
    None,
    KeyRefused,
    Quota,
    TooMany,
    TooLong,
    Unavailable,
    Unreadable,
    Unsupported,
    NoReply,
    NotFound,
    Other
};

// The short message a block shows; detail (a provider's code) in brackets.
QString OnlineErrorText(TOnlineError error, const QString &detail = QString());
// What an HTTP status alone says, for providers that answer by status.
TOnlineError ErrorFromStatus(int status);

// Pieces of at most limit characters, cut after sentence ends (。！？.!? and
// line breaks), else after white space, else hard; each piece keeps the white
// space that followed it, so joining the pieces gives the text back.
QStringList SplitAtSentenceEnds(const QString &text, int limit);

// A JSON reply (object or array); a null document when the body is not JSON.
QJsonDocument ReplyJson(const THttpReply &reply);
// True (error NoReply) when no reply came at all.
bool NotReceived(const THttpReply &reply, TOnlineError &error);
// The answer's text when value is a string; else false with error Unreadable.
bool TakeText(const QJsonValue &value, QString &out, TOnlineError &error);

// Base of the translation engines of the user's own services: language codes
// by table, missing settings, splitting and joining, errors as a note.
class TOnlineTextLib : public TTextLib
{
public:
    TOnlineTextLib() { Http.FollowRedirects = false; }
    bool Search() override;

    // The provider's code for a work language; empty when it has none.
    virtual QString LangCode(int lcid, bool target) const = 0;
    // One request for one piece; on failure sets error (and detail).
    virtual bool TranslatePiece(const QString &piece, QString &translation, TOnlineError &error,
                                QString &detail) = 0;
    // The provider's request limit in characters.
    virtual int PieceLimit() const = 0;
    virtual QString ServiceId() const = 0;
    virtual QString Code() const = 0;

    // A service's own setting (see ServiceField).
    QString Field(TServiceField field) const;

    THttpClient Http;
    // Requests sent by the last Search (tests read it).
    int Requests = 0;
};

} // namespace vx

namespace vx {

// A work language's English name for a model's prompt; empty when unknown.
QString LanguageName(int lcid);

// One chat completion on an OpenAI-compatible endpoint (the "llm" service):
// a system and a user message, temperature 0, no streaming. json asks the
// server for a JSON object. The model's text, a leading <think> block
// removed; false with error and detail on failure. Waits up to 60 s.
bool ChatComplete(THttpClient &http, const QString &system, const QString &user, bool json,
                  QString &answer, TOnlineError &error, QString &detail);

// The first JSON object in a model's answer (it may wrap it in a code fence).
QJsonDocument JsonInAnswer(const QString &answer);

// The dictionary and example engines' question to the model, answered with
// one JSON object. source and target are the languages' English names; when
// either is empty or a setting is missing nothing is sent. False, with the
// block's note, when nothing was sent or the request failed; the object is
// empty when the answer holds none.
bool AskModelForObject(THttpClient &http, const QString &source, const QString &target,
                       const QString &system, const QString &query, QJsonObject &object,
                       QString &note, bool &noteSetup);

// Missing settings of a service: the note for the block, empty when all is there.
QString MissingSettingNote(const TOnlineService &service);

} // namespace vx
