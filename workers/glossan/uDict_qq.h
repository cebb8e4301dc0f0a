#pragma once
// The qq online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDictQQ : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
};
