#include "TermReply.h"

using namespace Qt::StringLiterals;

namespace vornterm {

QString ReplyString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    QChar prev;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"') {
            out += u'\\';
            out += c;
        } else if (u == u'&') {
            out += u"&amp;"_s;
        } else if (u == u'<') {
            out += u"&lt;"_s;
        } else if (u == u'>') {
            out += u"&gt;"_s;
        } else if (u < 0x20 || u == 0x7F || (u == u' ' && prev == u' ')) {
            out += u"\\u"_s + QString::number(u, 16).rightJustified(4, u'0');
        } else {
            out += c;
        }
        prev = c;
    }
    out += u'"';
    return out;
}

QByteArray SearchReply(const QList<TFoundTerm> &terms)
{
    QString out = u"{totalProperty:"_s + QString::number(terms.size()) + u",root:["_s;
    bool first = true;
    for (const TFoundTerm &t : terms) {
        if (!first)
            out += u',';
        first = false;
        out += u"{s:"_s + ReplyString(t.Source) + u",t:"_s + ReplyString(t.Target) + u",c:"_s +
               ReplyString(t.Nature) + u",h:"_s + ReplyString(t.Trade) + u'}';
    }
    out += u"]}"_s;
    return out.toUtf8();
}

QByteArray CheckReply(bool state, const QString &msg)
{
    return (u"{state:"_s + (state ? u"true"_s : u"false"_s) + u",msg:"_s + ReplyString(msg) + u'}')
        .toUtf8();
}

} // namespace vornterm
