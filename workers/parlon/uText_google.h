#pragma once
// Google Translate's web page: the translation is the text of one element.
#include "WorkerFrame.h"

#include <QString>

class TTextgoogle : public TTextLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
};
