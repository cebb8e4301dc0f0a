#pragma once
// Youdao example sentences through the service's XML protocol for desktop
// dictionary clients.
#include "HttpClient.h"
#include "WorkerFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One sentence pair as the XML reply holds it: the text content of the pair's
// first "sentence" and first "sentence-translation" child.
struct TYoudaoSentenceXml
{
    QString sentence;
    QString translation;
};

// Reads the reply without building a tree (so deep or huge documents stay
// cheap). Nothing when the XML does not parse or its document element has
// no child nodes; otherwise the children, in order, of every child of the
// document element named "example-sentences" (any letter case) that have a
// "sentence-translation" child element.
std::optional<QList<TYoudaoSentenceXml>> ReadYoudaoExampleXml(const QByteArray &xml);

class TExamyoudao : public TExamLib
{
public:
    vx::THttpClient FXhr;

    bool Search() override;

    // Steps of Search, open to tests.
    QString LangCode(int lcid) const;
    bool ParseResult(const QByteArray &reply);
    // Marked-up text to plain text through the page fetcher.
    QString NodeText(const QString &text);
};
