#pragma once
// The page fetcher every engine owns: an HTTP GET of one address (or a piece
// of markup given as text), decoded by its declared character set and parsed
// into a document the engine then walks.
#include "HtmlDom.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace vx {
class THttpClient;
}

class TIEParserEx
{
public:
    // Most of a body that is read; the rest of a larger reply is dropped.
    static constexpr qsizetype MaxBodyBytes = 4 * 1024 * 1024; // as THttpClient

    TIEParserEx();
    ~TIEParserEx();
    TIEParserEx(const TIEParserEx &) = delete;
    TIEParserEx &operator=(const TIEParserEx &) = delete;

    // Time limit of one fetch in milliseconds: a fetch still running then is
    // cut off and leaves an empty document.
    int TimeOut = 5000;
    // Markup that Parse with an empty address parses.
    QString Html;

    // Fetches the address with a GET and parses the reply into Doc(); with an
    // empty address parses Html instead. Any earlier document is replaced.
    // False (and an empty document) when nothing was received in time or the
    // address could not be reached; an error page still parses.
    bool Parse(const QString &URL);

    const vx::THtmlDocument &Doc() const { return FDoc; }

    // What the last fetch saw, for diagnosis and tests.
    int LastStatus() const { return FLastStatus; }
    bool LastTimedOut() const { return FLastTimedOut; }
    QString LastCharset() const { return FLastCharset; }
    qsizetype LastBodyBytes() const { return FLastBodyBytes; }

    // The user agent sent with every request.
    static QString UserAgent();

private:
    std::unique_ptr<vx::THttpClient> FHttp;
    vx::THtmlDocument FDoc;
    int FLastStatus = 0;
    bool FLastTimedOut = false;
    QString FLastCharset;
    qsizetype FLastBodyBytes = 0;
};

namespace vx {

// Body bytes to text: a byte-order mark first, else the charset named by the
// Content-Type header, else the page's meta tag, else UTF-8 (GB18030 when the
// bytes are not valid UTF-8). Chinese labels gb2312/gbk/... decode as GB18030.
// *usedCharset receives the decoder's name.
QString DecodeHtmlBody(const QByteArray &body, const QByteArray &contentType,
                       QString *usedCharset = nullptr);

// The canonical decoder name for a charset label ("gbk" -> "GB18030"); empty
// when Qt has no decoder for it.
QString CharsetForLabel(const QString &label);

} // namespace vx
