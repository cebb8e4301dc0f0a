/*
 * Turns fetched bytes into text and text into a parsed page. DecodeHtmlBody tries a byte-order
 * mark, then the Content-Type charset, then a meta tag, with each label mapped by CharsetForLabel
 * to a name Qt can decode. With none of those it tries UTF-8, falling back to GB18030. Parse
 * either parses its Html string or fetches the address with a GET through one THttpClient it
 * keeps, then parses the decoded reply.
 */
#include "IEParserEx.h"

#include "HttpClient.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace vx {

QString CharsetForLabel(const QString &label)
{
    // Labels are compared in lower case with surrounding spaces removed, so " GBK " and "gbk" both
    // map to GB18030.
    const QString l = label.trimmed().toLower();
    if (l.isEmpty())
        return {};
    // Qt's GB2312 decoder corrupts what lies outside GB2312; GB18030 is a superset.
    static const QStringList chinese = {u"gbk"_s,     u"gb2312"_s,          u"gb_2312-80"_s,
                                        u"x-gbk"_s,   u"cp936"_s,           u"windows-936"_s,
                                        u"gb18030"_s, u"csgb2312"_s,        u"iso-ir-58"_s,
                                        u"chinese"_s, u"csiso58gb231280"_s, u"ms936"_s};
    if (chinese.contains(l))
        return u"GB18030"_s;
    if (l == u"utf8"_s || l == u"utf-8"_s || l == u"unicode-1-1-utf-8"_s)
        return u"UTF-8"_s;
    // Pages that say latin-1 mean windows-1252 in practice.
    if (l == u"iso-8859-1"_s || l == u"latin1"_s || l == u"us-ascii"_s || l == u"ascii"_s)
        return u"windows-1252"_s;
    // Other labels are kept, lowercased, only if Qt has a decoder for them; an unknown label gives
    // empty, so the caller moves on to its next source.
    const QByteArray name = l.toLatin1();
    QStringDecoder probe(name.constData());
    if (!probe.isValid())
        return {};
    return l;
}

namespace {

QString charsetFromContentType(const QByteArray &contentType)
{
    static const QRegularExpression re(u"charset\\s*=\\s*[\"']?([A-Za-z0-9_.:\\-]+)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString charsetFromMeta(const QByteArray &body)
{
    // Browsers look for the declaration near the start only.
    const QString head = QString::fromLatin1(body.left(4096));
    // Latin-1 maps every byte to one character, so the ASCII markup reads correctly whatever the
    // encoding. The first meta tag holding a charset wins, whether the charset is an attribute or
    // sits inside an http-equiv content value.
    static const QRegularExpression meta(u"<meta\\b[^>]*>"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cs(u"charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:\\-]+)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    auto it = meta.globalMatch(head);
    while (it.hasNext()) {
        const auto m = cs.match(it.next().captured(0));
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

QString decodeWith(const QString &charset, QByteArrayView bytes)
{
    const QByteArray name = charset.toLatin1();
    QStringDecoder dec(name.constData());
    if (!dec.isValid())
        return QString::fromUtf8(bytes);
    return dec.decode(bytes);
}

} // namespace

QString DecodeHtmlBody(const QByteArray &body, const QByteArray &contentType, QString *usedCharset)
{
    auto use = [&](const QString &cs, QByteArrayView bytes) {
        if (usedCharset)
            *usedCharset = cs;
        return decodeWith(cs, bytes);
    };
    // A byte-order mark outranks any declaration and is cut off so it does not reach the text.
    if (body.startsWith("\xEF\xBB\xBF"))
        return use(u"UTF-8"_s, QByteArrayView(body).sliced(3));
    if (body.startsWith("\xFF\xFE"))
        return use(u"UTF-16LE"_s, QByteArrayView(body).sliced(2));
    if (body.startsWith("\xFE\xFF"))
        return use(u"UTF-16BE"_s, QByteArrayView(body).sliced(2));

    QString cs = CharsetForLabel(charsetFromContentType(contentType));
    if (cs.isEmpty())
        cs = CharsetForLabel(charsetFromMeta(body));
    if (!cs.isEmpty())
        return use(cs, body);

    // Undeclared: UTF-8 when it is valid, else the Chinese code page.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(body);
    // Any invalid sequence sets hasError, so one stray byte sends the whole body to GB18030.
    if (!utf8.hasError()) {
        if (usedCharset)
            *usedCharset = u"UTF-8"_s;
        return text;
    }
    return use(u"GB18030"_s, body);
}

} // namespace vx

TIEParserEx::TIEParserEx() = default;

TIEParserEx::~TIEParserEx() = default;

QString TIEParserEx::UserAgent()
{
    return u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/120.0 Safari/537.36"_s;
}

bool TIEParserEx::Parse(const QString &URL)
{
    // Every last-fetch field is reset first, so a failed Parse leaves an empty document and no
    // stale status.
    FDoc = vx::THtmlDocument();
    FLastStatus = 0;
    FLastTimedOut = false;
    FLastCharset.clear();
    FLastBodyBytes = 0;

    if (URL.isEmpty()) {
        FLastCharset = u"UTF-16"_s;
        FDoc = vx::THtmlDocument::FromHtml(Html);
        return true;
    }

    // The client is created once and kept, so cookies carry from one Parse to the next. TimeOut is
    // copied on each call so that a change takes effect.
    if (!FHttp)
        FHttp = std::make_unique<vx::THttpClient>();
    FHttp->TimeOut = TimeOut;
    const vx::THttpReply reply = FHttp->Send(
        "GET", URL,
        {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"}});
    FLastStatus = reply.Status;
    FLastTimedOut = reply.TimedOut;
    FLastBodyBytes = reply.Body.size();
    // Cut off, or no reply at all (refused, unknown host, cut before headers).
    if (reply.TimedOut || !reply.Received)
        return false;
    // A reply with an error status still has a body and is parsed; FLastCharset receives the
    // decoder name Text picked.
    FDoc = vx::THtmlDocument::FromHtml(reply.Text(&FLastCharset));
    return true;
}
