#pragma once
// QQ example sentences: a JSON reply whose sentences may hold bare double quotes.
#include "WorkerFrame.h"

#include <QString>

class TExamQQ : public TExamLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
    // Escapes the double quotes that stand inside the sentences of a reply.
    static QString RepairJson(const QString &text);
};
