#pragma once
// Example sentences from the user's OpenAI-compatible model, asked for JSON.
#include "OnlineEngine.h"

#include <QJsonObject>
#include <QString>

class TExamLlm : public TExamLib
{
public:
    bool Search() override;
    bool ParseAnswer(const QJsonObject &answer, int count);
    vx::THttpClient Http;
};
