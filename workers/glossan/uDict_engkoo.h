#pragma once
// The engkoo online dictionary.
#include "WorkerFrame.h"
#include "uCiXing.h"

#include <QString>
#include <QStringList>

class TDictengkoo : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QStringList FtmpStrings;
    TCiXing FCX;

    QString LangCode(int lcid) const;
    bool ParseResult();
};
