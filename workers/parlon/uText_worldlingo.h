#pragma once
// WorldLingo: the text is posted first, then the translation is read from a
// second request that the service ties to the first by its cookie.
#include "HttpClient.h"
#include "WorkerFrame.h"

#include <QString>

class TTextworldlingo : public TTextLib
{
public:
    vx::THttpClient FXhr; // one client for both requests, cookies kept

    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    QByteArray FormBody(const QString &pageAddress) const;
    bool ParseResult(const QString &reply);
};
