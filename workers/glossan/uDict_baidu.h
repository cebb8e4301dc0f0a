#pragma once
// The baidu online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDictbaidu : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QStringList FtmpStrings;

    QString LangCode(int lcid) const;
    static QString LineOf(const QString &text, int index);
    bool ParseResult();
};
