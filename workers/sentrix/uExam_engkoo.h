#pragma once
// Engkoo example sentences: a form post answered with JSON whose sentences
// carry numbered word markers.
#include "HttpClient.h"
#include "WorkerFrame.h"

#include <QString>

class TExamengkoo : public TExamLib
{
public:
    vx::THttpClient FHTTP;

    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    // The form body: each field value encoded twice, as the client does.
    QByteArray FormBody() const;
    bool ParseResult(const QString &reply);
    // Removes the word markers of a sentence pair carrying n of them.
    static void StripMarkers(QString &src, QString &tar, qint64 n);
};
