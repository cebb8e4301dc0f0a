#pragma once
// Youdao's translation service: a JSON reply with one or more translated parts.
#include "WorkerFrame.h"

#include <QString>

class TTextyoudao : public TTextLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
};
