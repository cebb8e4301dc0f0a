#pragma once
// iCIBA example sentences from the service's HTML page (English with Chinese).
#include "WorkerFrame.h"

#include <QString>

class TExamiciba : public TExamLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
};
