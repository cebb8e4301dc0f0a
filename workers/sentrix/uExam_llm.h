#pragma once
// Example sentences from the user's OpenAI-compatible model, asked for JSON.
#include "OnlineEngine.h"

#include <QString>

class TExamLlm : public TExamLib
{
public:
    TExamLlm();
    bool Search() override;
    bool ParseAnswer(const QString &answer, int count);
    vx::THttpClient Http;
};
