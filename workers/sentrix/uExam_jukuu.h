#pragma once
// Jukuu example sentences (English or Japanese with Chinese) from its HTML page.
#include "WorkerFrame.h"

#include <QString>

class TExamjukuu : public TExamLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    // The page asked for, by the sum of the two LCIDs; empty when the sum is not listed.
    static QString PageName(int sl, int tl);
    bool ParseResult();
};
