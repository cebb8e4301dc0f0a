#pragma once
// The wenguo online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDictwenguo : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString FResultElementID;
    QStringList FtmpStrings;

    QString LangCode(int lcid) const;
    QString BuildURL() const;
    bool ParseResult();
};
