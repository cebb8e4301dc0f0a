#pragma once
// The haici online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDicthaici : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult();
};
