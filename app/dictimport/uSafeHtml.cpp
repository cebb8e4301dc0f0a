/*
 * Rebuilds any HTML fragment as an allowlisted subset. Gumbo parses the input into a tree; TWriter
 * then walks the children of the body recursively and appends escaped text and the kept elements,
 * with filtered attributes, to Out. Elements in the dropped set vanish with their content, and
 * elements that are unknown or not kept are replaced by their children, as are kept elements
 * nested past kMaxDepth. Links and image sources reach the output only through the caller's
 * MapLink and MapImage; StoredFormOptions provides mappings for the percent-encoded entry:, sound:
 * and res: forms that EntryRef, SoundRef and ResourceRef produce.
 */
#include "uSafeHtml.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <gumbo.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace vsh {

namespace {

// Counts kept elements only, since unwrapped ones pass their depth on unchanged. It bounds the
// nesting of the output; the walk still visits deeper nodes.
constexpr int kMaxDepth = 48;

// toHtmlEscaped covers <, >, & and the double quote; the single quote is added so that the text is
// escaped in either kind of attribute quoting.
QString Escape(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\'', u"&#39;"_s);
}

// Elements kept with their allowed attributes.
const QSet<QString> &KeptElements()
{
    static const QSet<QString> set = {
        u"b"_s,    u"i"_s,      u"u"_s,          u"s"_s,     u"em"_s,    u"strong"_s, u"sub"_s,
        u"sup"_s,  u"small"_s,  u"big"_s,        u"br"_s,    u"p"_s,     u"div"_s,    u"span"_s,
        u"font"_s, u"table"_s,  u"thead"_s,      u"tbody"_s, u"tfoot"_s, u"tr"_s,     u"td"_s,
        u"th"_s,   u"ul"_s,     u"ol"_s,         u"li"_s,    u"dl"_s,    u"dt"_s,     u"dd"_s,
        u"hr"_s,   u"img"_s,    u"a"_s,          u"h1"_s,    u"h2"_s,    u"h3"_s,     u"h4"_s,
        u"h5"_s,   u"h6"_s,     u"blockquote"_s, u"pre"_s,   u"code"_s,  u"ruby"_s,   u"rt"_s,
        u"rp"_s,   u"center"_s, u"strike"_s,     u"del"_s,   u"ins"_s,   u"mark"_s,   u"abbr"_s,
        u"cite"_s, u"q"_s,      u"kbd"_s,        u"var"_s,   u"tt"_s};
    return set;
}

// Elements dropped with everything inside them.
const QSet<QString> &DroppedElements()
{
    static const QSet<QString> set = {
        u"script"_s, u"style"_s,  u"iframe"_s, u"frame"_s,    u"frameset"_s,
        u"object"_s, u"embed"_s,  u"applet"_s, u"noscript"_s, u"template"_s,
        u"head"_s,   u"title"_s,  u"svg"_s,    u"math"_s,     u"textarea"_s,
        u"select"_s, u"button"_s, u"input"_s,  u"link"_s,     u"meta"_s,
        u"base"_s,   u"audio"_s,  u"video"_s,  u"source"_s,   u"canvas"_s};
    return set;
}

// The only kept elements written without a closing tag or children.
bool IsVoid(const QString &tag)
{
    return tag == u"br"_s || tag == u"hr"_s || tag == u"img"_s;
}

// CSS properties of colour and simple layout; values without functions,
// escapes, at-rules or comments.
QString SafeStyle(const QString &style)
{
    static const QSet<QString> props = {
        u"color"_s,         u"background-color"_s, u"font-weight"_s,     u"font-style"_s,
        u"font-size"_s,     u"font-family"_s,      u"text-decoration"_s, u"text-align"_s,
        u"margin"_s,        u"margin-left"_s,      u"margin-right"_s,    u"margin-top"_s,
        u"margin-bottom"_s, u"padding"_s,          u"padding-left"_s,    u"padding-right"_s,
        u"padding-top"_s,   u"padding-bottom"_s,   u"text-indent"_s,     u"vertical-align"_s,
        u"white-space"_s,   u"line-height"_s,      u"border"_s,          u"display"_s};
    static const QRegularExpression badValue(u"[\\\\()@<>{};:/*\"']|expression|url"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList kept;
    for (const QString &decl : style.split(u';')) {
        const qsizetype colon = decl.indexOf(u':');
        // Skips declarations with no colon or an empty name.
        if (colon <= 0)
            continue;
        const QString name = decl.left(colon).trimmed().toLower();
        const QString value = decl.mid(colon + 1).trimmed();
        // Values are limited to 100 characters and may not contain backslashes, parentheses,
        // quotes, colons, slashes, braces, angle brackets or the words expression or url.
        if (!props.contains(name) || value.isEmpty() || value.size() > 100 ||
            badValue.match(value).hasMatch())
            continue;
        if (name == u"display"_s && value != u"none"_s && value != u"block"_s &&
            value != u"inline"_s && value != u"inline-block"_s)
            continue;
        kept.append(name + u": "_s + value);
    }
    return kept.join(u"; "_s);
}

// Accepts 1 to 64 characters drawn from letters, digits, space, #, comma, period, %, _ and -.
// "#ff0000" passes; "red;x" fails.
bool SafeToken(const QString &value)
{
    static const QRegularExpression ok(u"^[#A-Za-z0-9 ,.%_-]{1,64}$"_s);
    return ok.match(value).hasMatch();
}

class TWriter
{
public:
    explicit TWriter(const TSafeHtmlOptions &o) : FOptions(o) {}
    QString Out;

    // Text is escaped and appended; comments and document nodes add nothing.
    void Node(const GumboNode *node, int depth)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            Out += Escape(QString::fromUtf8(node->v.text.text));
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            Element(&node->v.element, depth);
            return;
        default:
            return; // comments, documents
        }
    }

private:
    void Children(const GumboVector &children, int depth)
    {
        for (unsigned i = 0; i < children.length; ++i)
            Node(static_cast<const GumboNode *>(children.data[i]), depth);
    }

    void Element(const GumboElement *e, int depth)
    {
        QString tag = e->tag == GUMBO_TAG_UNKNOWN
                          ? QString()
                          : QString::fromUtf8(gumbo_normalized_tagname(e->tag));
        // Elements outside the HTML namespace, such as SVG or MathML content, go with all their
        // children.
        if (e->tag_namespace != GUMBO_NAMESPACE_HTML)
            return;
        if (DroppedElements().contains(tag))
            return;
        if (!KeptElements().contains(tag) || depth >= kMaxDepth) {
            Children(e->children, depth);
            return;
        }
        QString attrs;
        bool keep = true;
        // Each attribute name has its own rule; any name with no branch below, including every
        // event attribute, gets an empty value and is left out.
        for (unsigned i = 0; i < e->attributes.length; ++i) {
            const auto *a = static_cast<const GumboAttribute *>(e->attributes.data[i]);
            const QString name = QString::fromUtf8(a->name).toLower();
            const QString value = QString::fromUtf8(a->value);
            QString kept;
            if (name == u"style"_s) {
                kept = SafeStyle(value);
            } else if (name == u"color"_s || name == u"bgcolor"_s || name == u"align"_s ||
                       name == u"valign"_s || name == u"size"_s || name == u"width"_s ||
                       name == u"height"_s || name == u"class"_s || name == u"lang"_s ||
                       name == u"face"_s) {
                if (SafeToken(value))
                    kept = value;
            } else if (name == u"colspan"_s || name == u"rowspan"_s) {
                bool ok = false;
                const int n = value.toInt(&ok);
                if (ok && n > 0 && n < 100)
                    kept = QString::number(n);
            } else if (name == u"title"_s || name == u"alt"_s) {
                kept = value.left(200);
            } else if (name == u"href"_s && tag == u"a"_s) {
                // Only <a> keeps an href, and only what MapLink returns. An empty mapping drops
                // the href but keeps the element and its text.
                kept = FOptions.MapLink ? FOptions.MapLink(value.trimmed()) : QString();
            } else if (name == u"src"_s && tag == u"img"_s) {
                kept = FOptions.MapImage ? FOptions.MapImage(value.trimmed()) : QString();
                // An image whose src maps to nothing, or that has no src at all, is omitted
                // entirely.
                if (kept.isEmpty())
                    keep = false;
            }
            if (!kept.isEmpty())
                attrs += u' ' + name + u"=\""_s + Escape(kept) + u'"';
        }
        if (tag == u"img"_s && (!keep || !attrs.contains(u" src="_s)))
            return;
        // The tag comes from Gumbo's table of known tag names, never from the input text, so it is
        // written unescaped.
        Out += u'<' + tag + attrs + u'>';
        if (IsVoid(tag))
            return;
        Children(e->children, depth + 1);
        Out += u"</"_s + tag + u'>';
    }

    const TSafeHtmlOptions &FOptions;
};

QString Decoded(const QString &s)
{
    return QUrl::fromPercentEncoding(s.toUtf8());
}

// '/' stays unencoded so that resource paths keep their separators: "a b/c" becomes "a%20b/c".
QString Encoded(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s, "/"));
}

} // namespace

QString EntryRef(const QString &word)
{
    return u"entry:"_s + Encoded(word);
}

QString ResourceRef(const QString &name)
{
    return u"res:"_s + Encoded(name);
}

QString SoundRef(const QString &name)
{
    return u"sound:"_s + Encoded(name);
}

QString Sanitize(const QString &html, const TSafeHtmlOptions &options)
{
    const QByteArray utf8 = html.toUtf8();
    GumboOptions gopts = kGumboDefaultOptions;
    // Error records are unbounded otherwise (gigabytes for unclosed tags).
    gopts.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&gopts, utf8.constData(), size_t(utf8.size()));
    // A mapping may throw (a resource that cannot be read): the tree is freed anyway.
    const auto destroy = [&gopts](GumboOutput *o) { gumbo_destroy_output(&gopts, o); };
    const std::unique_ptr<GumboOutput, decltype(destroy)> owned(output, destroy);
    TWriter writer(options);
    // The fragment lands in <body>; <head> content is dropped by the walk.
    const GumboNode *root = output->root;
    // Only elements inside <body> are written; anything else at the root, such as <head>, is
    // skipped.
    for (unsigned i = 0; i < root->v.element.children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(root->v.element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
            for (unsigned j = 0; j < child->v.element.children.length; ++j)
                writer.Node(static_cast<const GumboNode *>(child->v.element.children.data[j]), 0);
        }
    }
    return writer.Out;
}

TSafeHtmlOptions StoredFormOptions(std::function<QString(const QString &word)> entryLink,
                                   std::function<QString(const QString &name)> soundLink,
                                   std::function<QString(const QString &name)> image)
{
    TSafeHtmlOptions o;
    // "entry:" and "sound:" are both 6 characters long. Example: "entry:caf%C3%A9" calls
    // entryLink("café"). Any other href, or a form whose function is null, maps to empty and is
    // dropped.
    o.MapLink = [entryLink, soundLink](const QString &href) -> QString {
        if (href.startsWith(u"entry:"_s) && entryLink)
            return entryLink(Decoded(href.mid(6)));
        if (href.startsWith(u"sound:"_s) && soundLink)
            return soundLink(Decoded(href.mid(6)));
        return {};
    };
    // Only "res:" sources (4 characters) reach image; everything else, remote addresses included,
    // maps to empty and drops the image.
    o.MapImage = [image](const QString &src) -> QString {
        if (src.startsWith(u"res:"_s) && image)
            return image(Decoded(src.mid(4)));
        return {};
    };
    return o;
}

} // namespace vsh
