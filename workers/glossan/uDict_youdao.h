#pragma once
// The youdao online dictionary.
#include "WorkerFrame.h"

#include <QString>
#include <QStringList>

class TDictyoudao : public TdictLib
{
public:
    bool Search() override;

    // Steps of Search, open to tests.
    QString FElementID0; // id of the element holding the meanings
    QString FElementID1; // fallback id

    QString LangCode(int lcid) const;
    void SetElementIDs();
    bool ParseResult();
};
