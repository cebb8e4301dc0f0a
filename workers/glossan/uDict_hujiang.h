#pragma once
// The hujiang online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDicthujiang : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString FResultElementID;

    QString LangCode(int lcid) const;
    bool ParseResult();
};
