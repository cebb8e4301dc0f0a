#pragma once
// Dictionary engines of open services and of the user's own model:
// Wiktionary's definition endpoint and the Free Dictionary API (both
// keyless), and an OpenAI-compatible model asked for an entry as JSON.
#include "OnlineEngine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// GET /api/rest_v1/page/definition/{term}: parts of speech, senses, examples.
class TDictWiktionary : public TdictLib
{
public:
    bool Search() override;
    // The reply's language key for a work language ("en", "zh"); empty when none.
    static QString LangKey(int lcid);
    bool ParseResult(const QJsonDocument &doc);
    vx::THttpClient Http;
};

// GET /api/v2/entries/en/{word}: phonetics, senses, examples, synonyms. English only.
class TDictFreeDictionary : public TdictLib
{
public:
    bool Search() override;
    bool ParseResult(const QJsonDocument &doc);
    vx::THttpClient Http;
};

// The model asked for an entry: reading, parts of speech, Chinese senses, two examples.
class TDictLlm : public TdictLib
{
public:
    bool Search() override;
    bool ParseAnswer(const QJsonObject &answer);
    vx::THttpClient Http;
};
