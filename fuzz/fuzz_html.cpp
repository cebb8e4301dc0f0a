// Feeds arbitrary bytes to the page decoder and the HTML document: decoding,
// parsing (with its cut for hostile markup) and every walk the engines use
// must neither crash nor run away, and a cut never lengthens the markup.
#include "HtmlDom.h"
#include "IEParserEx.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype keep = HtmlSafePrefixLength(bytes.constData(), bytes.size());
    if (keep < 0 || keep > bytes.size())
        std::abort();

    // The first byte picks the declared charset, as a reply header would.
    static const QByteArray types[] = {"", "text/html; charset=gbk", "text/html; charset=utf-8",
                                       "text/html; charset=x-bogus"};
    const QByteArray &type = types[size ? data[0] % 4 : 0];
    const QString text = DecodeHtmlBody(bytes, type);
    const THtmlDocument doc = THtmlDocument::FromHtml(text);
    const THtmlDocument raw = THtmlDocument::FromUtf8(bytes);
    if (raw.parsedBytes() > bytes.size())
        std::abort();

    for (const THtmlDocument *d : {&doc, &raw}) {
        const THtmlElement body = d->body();
        (void)body.outerText();
        (void)body.outerHTML();
        (void)d->getElementById(u"a");
        const THtmlCollection all = d->all();
        for (qsizetype i = 0; i < all.length() && i < 64; ++i) {
            const THtmlElement e = all.item(i);
            (void)e.outerText();
            (void)e.className();
            (void)e.tagName();
            (void)e.children().item(1).outerText();
        }
        (void)d->getElementsByTagName(u"div").tags(u"DIV").item(0).outerHTML();
    }
    return 0;
}
