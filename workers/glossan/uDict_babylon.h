#pragma once
// The babylon online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDictbabylon : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QStringList FtmpStrings;

    QString LangCode(int lcid) const;
    bool ParseResult();
};
