/*
 * Translates the search text through a web service in two requests on one HTTP client: a form post
 * carrying the text, whose reply is ignored, then a GET whose reply holds the translation inside
 * escaped markup. Search sets the language codes through LangCode, builds both addresses from a
 * token in the service settings, and hands the second reply to ParseResult, which leaves a single
 * record in TextRecList.
 */
#include "uText_worldlingo.h"

#include "IEParserEx.h"
#include "Services.h"
#include "TextRules.h"

#include <QUrl>

using namespace Qt::StringLiterals;

// Gives the service's code for an LCID, such as ZH_CN for 2052; an unlisted LCID gives an empty
// string, and Search stops before any request.
QString TTextworldlingo::LangCode(int lcid) const
{
    switch (lcid) {
    case 1031:
        return u"DE"_s;
    case 1033:
        return u"EN"_s;
    case 1034:
        return u"ES"_s;
    case 1036:
        return u"FR"_s;
    case 1040:
        return u"IT"_s;
    case 1041:
        return u"JA"_s;
    case 1042:
        return u"KO"_s;
    case 1049:
        return u"RU"_s;
    case 2052:
        return u"ZH_CN"_s;
    case 2070:
        return u"PT"_s;
    case 14337:
        return u"AR"_s;
    default:
        return {};
    }
}

QByteArray TTextworldlingo::FormBody(const QString &pageAddress) const
{
    // Only the page address and the search text are encoded; the language codes, which hold only
    // letters and an underscore, go in as they are.
    const QString body = u"wl_url="_s + QString::fromLatin1(QUrl::toPercentEncoding(pageAddress)) +
                         u"&wl_srcenc=utf-8&wl_text="_s + vx::EncodeQuery(SearchText) +
                         u"&wl_srclang="_s + FSrcLangStr + u"&wl_trglang="_s + FTarLangStr +
                         u"&Submit=%E7%BF%BB%E8%AF%91&wl_glossary=gl1"_s;
    return body.toUtf8();
}

bool TTextworldlingo::Search()
{
    LibName = u"worldlingo"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    const vx::TServices &services = vx::EngineServices();
    const QString token = services.Key(u"text.worldlingo.token"_s);
    URL = services.Url(u"text.worldlingo"_s, u"/"_s + token + u"/texttranslate"_s);
    if (URL.isEmpty())
        return false;
    const QString page =
        services.Url(u"text.worldlingo"_s, u"/zh/microsoft/computer_translation.html"_s);
    FXhr.TimeOut = FIE->TimeOut;
    // The first reply is not read: the service keeps the text for the second.
    FXhr.Send("POST", URL, {{"Content-Type", "application/x-www-form-urlencoded"}}, FormBody(page));
    const vx::THttpReply reply =
        FXhr.Send("GET", services.Url(u"text.worldlingo"_s, u"/"_s + token + u"/object"_s),
                  {{"Content-Type", "application/x-javascript;charset=utf-8"}});
    return ParseResult(reply.Text());
}

bool TTextworldlingo::ParseResult(const QString &reply)
{
    // The translation stands in escaped markup of a read-only text area.
    const QString open = u"readonly=\\\"readonly\\\" >"_s; // 23 characters
    const QString close = u"<\\/textarea>\");"_s;
    // A missing opening marker leaves the text from the 23rd character on.
    const int at = vx::Pos(open, reply);
    // The position counts from one, so at - 1 turns it into an index: a marker found at 5 starts
    // the text at index 4 + 23 = 27.
    const QString after = reply.mid(at > 0 ? at - 1 + open.size() : open.size() - 1);
    const int end = vx::Pos(close, after);
    // Without a closing marker the record's text is empty, yet true is still returned.
    const QString text = end > 0 ? after.left(end - 1) : QString();
    TextRecList = {TTextRec{QString(), vx::Trim(text)}};
    return true;
}
