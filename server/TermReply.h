#pragma once
// Reply bodies of the two requests. The client reads a reply as a web page
// and parses the page's rendered text as JSON, so the JSON is written to
// survive that: &, < and > as HTML entities, and white space the rendering
// would collapse or drop (control characters, a space after a space) as
// \u escapes.
#include <QByteArray>
#include <QList>
#include <QString>

namespace vornterm {

struct TFoundTerm
{
    qint64 ID = 0;
    QString Source; // s: the side in the query's language
    QString Target; // t
    QString Nature; // c
    QString Trade;  // h
};

QString ReplyString(const QString &s);
QByteArray SearchReply(const QList<TFoundTerm> &terms);
QByteArray CheckReply(bool state, const QString &msg);

} // namespace vornterm
