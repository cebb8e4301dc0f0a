#pragma once
// Microsoft Translator: the whole text in one GET, the translation as the page's text.
#include "WorkerFrame.h"

#include <QString>

class TTextBing : public TTextLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
};
