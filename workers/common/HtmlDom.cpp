/*
 * Parses HTML with the gumbo library into a shared tree and offers element lookups, text rendering
 * and markup writing over it. FromUtf8 strips a UTF-8 byte order mark, caps the input at
 * MaxParseBytes and cuts it further at HtmlSafePrefixLength, a tokenizer-like scan that bounds the
 * parser's tree-building work before gumbo sees the bytes. THtmlTree owns the input and gumbo's
 * output, and every THtmlElement and THtmlCollection holds the shared pointer, so nodes stay valid
 * while any of them lives. Every tree walk stops at MaxWalkDepth. TextRenderer turns an element
 * into text with CRLF breaks, and writeMarkup rebuilds markup with upper-case tag names.
 */
#include "HtmlDom.h"

#include "TextRules.h"

#include <gumbo.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace vx {

struct THtmlTree
{
    QByteArray input; // unknown tags keep pointers into it
    // The same options must be passed to gumbo_destroy_output as were used for parsing.
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput *output = nullptr;
    // The byte count actually parsed, after the mark was removed and the input was cut.
    qsizetype parsed = 0;

    ~THtmlTree()
    {
        if (output)
            gumbo_destroy_output(&options, output);
    }
};

namespace {

// ---------------------------------------------------------------------------
// Cut point for hostile markup.
//
// Tree building costs about (open elements) per tag, and nodes re-created for
// formatting elements are bounded the same way, so the scan keeps an upper
// bound of the open elements and of that work and cuts before the tag that
// would pass a limit. It follows the tokenizer for comments, tags and raw
// text; where it cannot know the parser's state (raw text or CDATA once
// foreign content may be open) it counts start tags and ignores end tags, so
// the bound only ever errs high.

inline bool isWs(char c)
{
    // The HTML whitespace set, which has no vertical tab.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// lit must be lower case, since only the input side is lowered; a literal reaching past n never
// matches.
bool matchNoCase(const char *p, qsizetype n, qsizetype at, const char *lit)
{
    const qsizetype len = qsizetype(std::strlen(lit));
    if (at + len > n)
        return false;
    for (qsizetype k = 0; k < len; ++k) {
        if (lowerAscii(p[at + k]) != lit[k])
            return false;
    }
    return true;
}

// Position of "</name" followed by a delimiter, or n.
qsizetype findRawEnd(const char *p, qsizetype n, qsizetype from, const QByteArray &name)
{
    // name is lower case. In "a</STYLE >" the match is at "</STYLE", because a space follows the
    // name; a name running past the end gives n.
    for (qsizetype k = from; k + 1 < n; ++k) {
        if (p[k] != '<' || p[k + 1] != '/')
            continue;
        const qsizetype e = k + 2 + name.size();
        if (e > n)
            return n;
        bool same = true;
        for (qsizetype j = 0; j < name.size(); ++j) {
            if (lowerAscii(p[k + 2 + j]) != name.at(j)) {
                same = false;
                break;
            }
        }
        if (same && (e == n || isWs(p[e]) || p[e] == '/' || p[e] == '>'))
            return k;
    }
    return n;
}

bool scriptWordAt(const char *p, qsizetype n, qsizetype at)
{
    // A following delimiter is required, so "script" at the very end of the input does not match.
    if (!matchNoCase(p, n, at, "script"))
        return false;
    const qsizetype e = at + 6;
    return e < n && (isWs(p[e]) || p[e] == '/' || p[e] == '>');
}

// End of script data, with its escaped and double-escaped states.
qsizetype findScriptEnd(const char *p, qsizetype n, qsizetype from)
{
    // Data is plain script text; Escaped follows "<!--"; DoubleEscaped follows "<script" inside
    // that. Only Data ends at "</script".
    enum
    {
        Data,
        Escaped,
        DoubleEscaped
    } mode = Data;
    qsizetype k = from;
    while (k < n) {
        // Outside Data, a run of dashes followed by ">" returns to Data.
        if (mode != Data && p[k] == '-' && k + 1 < n && p[k + 1] == '-') {
            qsizetype m = k + 2;
            while (m < n && p[m] == '-')
                ++m;
            if (m < n && p[m] == '>') {
                mode = Data;
                k = m + 1;
            } else {
                k = m;
            }
            continue;
        }
        if (p[k] != '<') {
            ++k;
            continue;
        }
        if (mode == Data) {
            // "<!--" enters Escaped unless it closes at once, as "<!-->" or "<!--->" do.
            if (k + 3 < n && p[k + 1] == '!' && p[k + 2] == '-' && p[k + 3] == '-') {
                qsizetype m = k + 4;
                while (m < n && p[m] == '-')
                    ++m;
                if (m < n && p[m] == '>') {
                    k = m + 1;
                } else {
                    mode = Escaped;
                    k = m;
                }
                continue;
            }
            if (k + 1 < n && p[k + 1] == '/' && scriptWordAt(p, n, k + 2))
                return k;
        } else if (mode == Escaped) {
            if (k + 1 < n && p[k + 1] == '/' && scriptWordAt(p, n, k + 2))
                return k;
            // Trace of "<!--<script>x</script>--></script>": "<!--" enters Escaped, "<script"
            // enters DoubleEscaped, the inner "</script" returns to Escaped, "-->" returns to
            // Data, and the last "</script" is the end.
            if (scriptWordAt(p, n, k + 1)) {
                mode = DoubleEscaped;
                k += 7;
                continue;
            }
        } else {
            if (k + 1 < n && p[k + 1] == '/' && scriptWordAt(p, n, k + 2)) {
                mode = Escaped;
                k += 8;
                continue;
            }
        }
        ++k;
    }
    return n;
}

qsizetype skipTo(const char *p, qsizetype n, qsizetype from, char c)
{
    // Returns the position just after the first c, or n when there is none.
    const void *hit = std::memchr(p + from, c, size_t(n - from));
    return hit ? qsizetype(static_cast<const char *>(hit) - p) + 1 : n;
}

// Reads a tag from just after "<" or "</" at i (first letter of the name).
// Returns the position after ">" or n when the tag runs to the end.
qsizetype readTag(const char *p, qsizetype n, qsizetype i, QByteArray *name)
{
    // Only the first 16 characters of the name are kept, lowered; a longer name matches none of
    // the lists it is compared with.
    name->clear();
    while (i < n && !isWs(p[i]) && p[i] != '/' && p[i] != '>') {
        if (name->size() < 16)
            name->append(lowerAscii(p[i]));
        ++i;
    }
    enum
    {
        BeforeName,
        Name,
        AfterName,
        BeforeValue,
        Dq,
        Sq,
        Unq,
        AfterQuoted
    } st = BeforeName;
    // Attribute states follow quoting, so a ">" inside quotes does not end the tag: in <a
    // title="x>y"> the tag ends after the final ">".
    while (i < n) {
        const char c = p[i];
        switch (st) {
        case BeforeName:
            if (c == '>')
                return i + 1;
            if (!isWs(c) && c != '/')
                st = Name;
            break;
        case Name:
            if (c == '>')
                return i + 1;
            if (isWs(c))
                st = AfterName;
            else if (c == '/')
                st = BeforeName;
            else if (c == '=')
                st = BeforeValue;
            break;
        case AfterName:
            if (c == '>')
                return i + 1;
            if (c == '=')
                st = BeforeValue;
            else if (c == '/')
                st = BeforeName;
            else if (!isWs(c))
                st = Name;
            break;
        case BeforeValue:
            if (c == '>')
                return i + 1;
            if (c == '"')
                st = Dq;
            else if (c == '\'')
                st = Sq;
            else if (!isWs(c))
                st = Unq;
            break;
        case Dq:
            if (c == '"')
                st = AfterQuoted;
            break;
        case Sq:
            if (c == '\'')
                st = AfterQuoted;
            break;
        case Unq:
            if (c == '>')
                return i + 1;
            if (isWs(c))
                st = BeforeName;
            break;
        case AfterQuoted:
            if (c == '>')
                return i + 1;
            // A character right after a closing quote starts a new attribute name even without
            // whitespace between them.
            st = BeforeName;
            if (!isWs(c) && c != '/')
                st = Name;
            break;
        }
        ++i;
    }
    return n;
}

bool inList(const QByteArray &name, std::initializer_list<const char *> list)
{
    for (const char *s : list) {
        // The comparison is exact, so name must already be lower case, as readTag leaves it.
        if (name == s)
            return true;
    }
    return false;
}

// Elements that never stay open, or that the next sibling closes, add no
// lasting depth of their own.
bool addsDepth(const QByteArray &name)
{
    return !inList(name, {"area",     "base",  "basefont", "bgsound",  "br",    "col",    "embed",
                          "frame",    "hr",    "image",    "img",      "input", "keygen", "link",
                          "meta",     "param", "source",   "track",    "wbr",   "p",      "li",
                          "dd",       "dt",    "option",   "optgroup", "tr",    "td",     "th",
                          "tbody",    "thead", "tfoot",    "rb",       "rp",    "rt",     "rtc",
                          "colgroup", "html",  "head",     "body"});
}

// Elements the parser re-opens after they were closed implicitly.
bool isFormatting(const QByteArray &name)
{
    return inList(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                         "strong", "tt", "u"});
}

} // namespace

qsizetype HtmlSafePrefixLength(const char *p, qsizetype n)
{
    // depth bounds the open elements from above, work adds depth + 1 per tag, and cloneWork adds
    // the open formatting elements per tag. Three nested divs then a span give work 1 + 2 + 3 + 4
    // = 10.
    qint64 depth = 0, tags = 0, work = 0;
    qint64 formatting = 0, cloneWork = 0; // open formatting elements may be re-created per tag
    bool foreignSeen = false;
    qsizetype endsIgnoredBefore = 0; // end tags before here may be text
    QByteArray name;
    qsizetype i = 0;
    while (i < n) {
        const void *hit = std::memchr(p + i, '<', size_t(n - i));
        // No further "<" means the rest is text, so all of the input may be parsed.
        if (!hit)
            return n;
        const qsizetype lt = qsizetype(static_cast<const char *>(hit) - p);
        if (lt + 1 >= n)
            return n;
        const char c = p[lt + 1];
        if (c == '!') {
            // "<!-->" and "<!--->" end at once; otherwise the comment ends at a run of dashes
            // followed by ">" or "!>", and an unterminated one runs to the end of the input.
            if (lt + 3 < n && p[lt + 2] == '-' && p[lt + 3] == '-') {
                qsizetype k = lt + 4;
                if (k < n && p[k] == '>') {
                    i = k + 1;
                    continue;
                }
                if (k + 1 < n && p[k] == '-' && p[k + 1] == '>') {
                    i = k + 2;
                    continue;
                }
                i = n;
                while (k + 1 < n) {
                    if (p[k] == '-' && p[k + 1] == '-') {
                        qsizetype m = k + 2;
                        while (m < n && p[m] == '-')
                            ++m;
                        if (m < n && p[m] == '>') {
                            i = m + 1;
                            break;
                        }
                        if (m + 1 < n && p[m] == '!' && p[m + 1] == '>') {
                            i = m + 2;
                            break;
                        }
                        k = m;
                        continue;
                    }
                    ++k;
                }
                continue;
            }
            // End tags before the "]]>" may be CDATA text, so they stop lowering the counts; the
            // scan still resumes after the next ">", where a bogus comment would end.
            if (foreignSeen && matchNoCase(p, n, lt + 2, "[cdata[")) {
                // CDATA in foreign content, a bogus comment elsewhere.
                const QByteArray close("]]>");
                const qsizetype e = QByteArrayView(p, n).indexOf(close, lt + 9);
                endsIgnoredBefore = std::max(endsIgnoredBefore, e < 0 ? n : e + 3);
            }
            i = skipTo(p, n, lt + 2, '>');
            continue;
        }
        if (c == '?') {
            // A "<?" opens a bogus comment that ends at the next ">".
            i = skipTo(p, n, lt + 2, '>');
            continue;
        }
        const bool endTag = c == '/';
        const qsizetype nameAt = endTag ? lt + 2 : lt + 1;
        if (nameAt >= n)
            return n;
        if (!isAlpha(p[nameAt])) {
            // "</>" is skipped by itself, and an end tag starting with any other non-letter is a
            // bogus comment up to ">".
            if (!endTag)
                i = lt + 1; // a lone "<" is text
            else if (p[nameAt] == '>')
                i = nameAt + 1;
            else
                i = skipTo(p, n, nameAt, '>');
            continue;
        }
        const qsizetype after = readTag(p, n, nameAt, &name);
        // The parser drops a tag cut off by the end of input, so the whole input may be kept.
        if (after >= n && (n == 0 || p[n - 1] != '>'))
            return n; // a tag cut by the end of input is dropped by the parser
        // End tags are counted too: each one costs tree-building work whether or not it closes
        // anything.
        ++tags;
        work += depth + 1;
        cloneWork += formatting;
        const bool fmt = isFormatting(name);
        if (endTag) {
            // End tags inside a stretch that may be text lower neither count, which keeps both
            // bounds high.
            if (lt >= endsIgnoredBefore && addsDepth(name) && depth > 0)
                --depth;
            if (lt >= endsIgnoredBefore && fmt && formatting > 0)
                --formatting;
        } else {
            if (addsDepth(name))
                ++depth;
            if (fmt)
                ++formatting;
        }
        // Returning lt cuts the input just before the tag that passed a limit.
        if (depth > THtmlDocument::MaxOpenDepth || tags > THtmlDocument::MaxTagTokens ||
            work > THtmlDocument::MaxTreeWork || cloneWork > THtmlDocument::MaxCloneWork)
            return lt;
        i = after;
        if (endTag)
            continue;
        // From here on raw text may belong to foreign content, where the parser's state cannot be
        // told.
        if (name == "svg" || name == "math") {
            foreignSeen = true;
            continue;
        }
        qsizetype rawEnd = -1;
        if (name == "script")
            rawEnd = findScriptEnd(p, n, after);
        else if (inList(name,
                        {"style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"}))
            rawEnd = findRawEnd(p, n, after, name);
        else if (name == "plaintext")
            rawEnd = n;
        if (rawEnd < 0)
            continue;
        // Before any svg or math, raw text is skipped to its closing tag; afterwards its content
        // is scanned as tags, with start tags counted and end tags ignored up to rawEnd.
        if (!foreignSeen)
            i = rawEnd; // text only; its closing tag is read next
        else
            endsIgnoredBefore = std::max(endsIgnoredBefore, rawEnd);
    }
    return n;
}

namespace {

// ---------------------------------------------------------------------------
// Tree helpers.

const GumboVector *childrenOf(const GumboNode *n)
{
    if (!n)
        return nullptr;
    // Only elements, templates and the document have children; text, comment and other nodes give
    // null.
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE)
        return &n->v.element.children;
    if (n->type == GUMBO_NODE_DOCUMENT)
        return &n->v.document.children;
    return nullptr;
}

bool isElement(const GumboNode *n)
{
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

QString lowerTagName(const GumboNode *n)
{
    if (!isElement(n))
        return {};
    const GumboElement &e = n->v.element;
    // Known tags use gumbo's normalized name; unknown ones are read from the original tag text,
    // which points into THtmlTree's input.
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    if (piece.data && piece.length > 0) {
        gumbo_tag_from_original_text(&piece);
        QByteArray raw(piece.data, qsizetype(piece.length));
        qsizetype end = 0;
        // Cuts the original text at the first whitespace, "/" or ">": "<my-tag class=x>" gives
        // "my-tag".
        while (end < raw.size() && !isWs(raw.at(end)) && raw.at(end) != '/' && raw.at(end) != '>')
            ++end;
        return QString::fromUtf8(raw.left(end)).toLower();
    }
    return {};
}

QString attribute(const GumboNode *n, const char *name)
{
    if (!isElement(n))
        return {};
    const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

// Elements in document order below n (n itself excluded), depth-limited.
void collect(const GumboNode *n, int depth, std::vector<const GumboNode *> &out,
             const QString &tagFilter)
{
    // Pre-order walk, so out lists elements in document order; nodes at MaxWalkDepth and below are
    // left out.
    const GumboVector *kids = childrenOf(n);
    if (!kids || depth >= THtmlDocument::MaxWalkDepth)
        return;
    for (unsigned i = 0; i < kids->length; ++i) {
        const GumboNode *k = static_cast<const GumboNode *>(kids->data[i]);
        if (!isElement(k))
            continue;
        if (tagFilter.isEmpty() || SameText(lowerTagName(k), tagFilter))
            out.push_back(k);
        collect(k, depth + 1, out, tagFilter);
    }
}

const GumboNode *findById(const GumboNode *n, int depth, const QByteArray &id)
{
    const GumboVector *kids = childrenOf(n);
    if (!kids || depth >= THtmlDocument::MaxWalkDepth)
        return nullptr;
    for (unsigned i = 0; i < kids->length; ++i) {
        const GumboNode *k = static_cast<const GumboNode *>(kids->data[i]);
        if (!isElement(k))
            continue;
        const GumboAttribute *a = gumbo_get_attribute(&k->v.element.attributes, "id");
        // The first element in document order whose id equals the given bytes exactly.
        if (a && id == a->value)
            return k;
        if (const GumboNode *f = findById(k, depth + 1, id))
            return f;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Text rendering.

bool isBlockTag(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

bool isHiddenTag(GumboTag t)
{
    // Neither these elements nor anything inside them is rendered as text.
    switch (t) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
        return true;
    default:
        return false;
    }
}

// Breaks and spaces are held as pending and written by flush only before the next visible
// character, so trailing whitespace and repeated breaks collapse. "<p>a</p><p>b</p>" renders as
// "a", CRLF, "b".
class TextRenderer
{
public:
    QString out;

    void element(const GumboNode *n, int depth, bool pre)
    {
        if (depth >= THtmlDocument::MaxWalkDepth)
            return;
        const GumboTag tag = n->v.element.tag;
        if (n->type == GUMBO_NODE_TEMPLATE || isHiddenTag(tag))
            return;
        // A break is written at once. After "<div>a</div>" a block break is pending, so "<br>b"
        // yields "a", two CRLFs, then "b".
        if (tag == GUMBO_TAG_BR) {
            // A break right after a block sits on a line of its own: an empty line.
            if (pendingBreak)
                out += u"\r\n"_s;
            out += u"\r\n"_s;
            lineStart = true;
            pendingBreak = false;
            pendingSpace = false;
            return;
        }
        // Only HTML-namespace elements break lines, so svg or math elements sharing a tag id do
        // not.
        const bool block = n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && isBlockTag(tag);
        const bool cell = tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
        // Table cells are separated by one pending space rather than a line break.
        if (block)
            requestBreak();
        else if (cell && !lineStart)
            pendingSpace = true;
        const bool childPre = pre || tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_TEXTAREA ||
                              tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_PLAINTEXT ||
                              tag == GUMBO_TAG_XMP;
        const GumboVector &kids = n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode *k = static_cast<const GumboNode *>(kids.data[i]);
            switch (k->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                element(k, depth + 1, childPre);
                break;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text(QString::fromUtf8(k->v.text.text), childPre);
                break;
            default:
                break;
            }
        }
        if (block)
            requestBreak();
        else if (cell && !lineStart)
            pendingSpace = true;
    }

private:
    bool lineStart = true;
    bool pendingBreak = false;
    bool pendingSpace = false;

    void requestBreak()
    {
        // A break requested at line start does nothing, so several blocks in a row give a single
        // line break.
        if (!lineStart)
            pendingBreak = true;
        pendingSpace = false;
    }

    void flush()
    {
        // A pending break wins over a pending space, and a space is never written at line start.
        if (pendingBreak) {
            out += u"\r\n"_s;
            lineStart = true;
        } else if (pendingSpace && !lineStart) {
            out += QLatin1Char(' ');
        }
        pendingBreak = false;
        pendingSpace = false;
    }

    void text(const QString &t, bool pre)
    {
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            // In preformatted text each "\n" becomes CRLF and "\r" is dropped.
            if (pre) {
                if (c == u'\n') {
                    flush();
                    out += u"\r\n"_s;
                    lineStart = true;
                    continue;
                }
                if (c == u'\r')
                    continue;
                flush();
                out += c;
                lineStart = false;
                continue;
            }
            // Outside preformatted text a run of whitespace becomes one pending space, dropped at
            // the start of a line.
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
                if (!lineStart)
                    pendingSpace = true;
                continue;
            }
            flush();
            out += c;
            lineStart = false;
        }
    }
};

// ---------------------------------------------------------------------------
// Markup writing.

bool isVoidTag(GumboTag t)
{
    // A void element gets no children and no end tag.
    switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

bool isRawTextTag(GumboTag t)
{
    // The text inside these elements is written without escaping.
    switch (t) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

void escapeInto(QString &out, const QString &s, bool attr)
{
    // Text mode escapes &, < and >; attribute mode escapes & and ". For example, a<b & "c" as text
    // becomes a&lt;b &amp; "c".
    for (const QChar c : s) {
        if (c == u'&')
            out += u"&amp;"_s;
        else if (c == u'<' && !attr)
            out += u"&lt;"_s;
        else if (c == u'>' && !attr)
            out += u"&gt;"_s;
        else if (c == u'"' && attr)
            out += u"&quot;"_s;
        else
            out += c;
    }
}

void writeMarkup(QString &out, const GumboNode *n, int depth)
{
    // An element at MaxWalkDepth writes nothing, not even its tags.
    if (depth >= THtmlDocument::MaxWalkDepth)
        return;
    const QString name = lowerTagName(n).toUpper();
    out += QLatin1Char('<') + name;
    const GumboVector &attrs = n->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        const GumboAttribute *a = static_cast<const GumboAttribute *>(attrs.data[i]);
        // Each attribute is written in double quotes under the name gumbo reports.
        out += QLatin1Char(' ') + QString::fromUtf8(a->name) + u"=\""_s;
        escapeInto(out, QString::fromUtf8(a->value), true);
        out += QLatin1Char('"');
    }
    out += QLatin1Char('>');
    const GumboTag tag = n->v.element.tag;
    if (isVoidTag(tag))
        return;
    const GumboVector &kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const GumboNode *k = static_cast<const GumboNode *>(kids.data[i]);
        switch (k->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            writeMarkup(out, k, depth + 1);
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
            if (isRawTextTag(tag))
                out += QString::fromUtf8(k->v.text.text);
            else
                escapeInto(out, QString::fromUtf8(k->v.text.text), false);
            break;
        case GUMBO_NODE_CDATA:
            out += u"<![CDATA["_s + QString::fromUtf8(k->v.text.text) + u"]]>"_s;
            break;
        case GUMBO_NODE_COMMENT:
            out += u"<!--"_s + QString::fromUtf8(k->v.text.text) + u"-->"_s;
            break;
        // Any other node kind writes nothing.
        default:
            break;
        }
    }
    out += u"</"_s + name + QLatin1Char('>');
}

} // namespace

// ---------------------------------------------------------------------------

QString THtmlElement::outerText() const
{
    // An element without a node renders as an empty string.
    if (!FNode)
        return {};
    TextRenderer r;
    r.element(FNode, 0, false);
    return r.out;
}

QString THtmlElement::outerHTML() const
{
    if (!FNode)
        return {};
    QString out;
    writeMarkup(out, FNode, 0);
    return out;
}

QString THtmlElement::className() const
{
    return attribute(FNode, "class");
}

QString THtmlElement::tagName() const
{
    // Upper case, as writeMarkup writes names.
    return lowerTagName(FNode).toUpper();
}

QString THtmlElement::id() const
{
    return attribute(FNode, "id");
}

QString THtmlElement::getAttribute(QStringView name) const
{
    // The name is lowered before lookup, so any spelling of it finds the same attribute.
    return attribute(FNode, name.toUtf8().toLower().constData());
}

THtmlCollection THtmlElement::children() const
{
    THtmlCollection c;
    // Only direct element children; text and comments are skipped, and a node without children
    // gives an empty collection with no tree.
    const GumboVector *kids = childrenOf(FNode);
    if (!kids)
        return c;
    c.FTree = FTree;
    for (unsigned i = 0; i < kids->length; ++i) {
        const GumboNode *k = static_cast<const GumboNode *>(kids->data[i]);
        if (isElement(k))
            c.FNodes.push_back(k);
    }
    return c;
}

THtmlCollection THtmlElement::all() const
{
    THtmlCollection c;
    if (!FNode)
        return c;
    c.FTree = FTree;
    // Every element below this one, in document order, without the element itself.
    collect(FNode, 0, c.FNodes, QString());
    return c;
}

THtmlElement THtmlCollection::item(qsizetype i) const
{
    // An index out of range gives an element with no node.
    if (i < 0 || i >= length())
        return {};
    return THtmlElement(FTree, FNodes[size_t(i)]);
}

THtmlCollection THtmlCollection::tags(QStringView name) const
{
    THtmlCollection c;
    c.FTree = FTree;
    const QString wanted = name.toString();
    for (const GumboNode *n : FNodes) {
        // Each element is compared through SameText with the wanted name, in the collection's
        // order.
        if (SameText(lowerTagName(n), wanted))
            c.FNodes.push_back(n);
    }
    return c;
}

THtmlDocument THtmlDocument::FromUtf8(const QByteArray &utf8)
{
    auto tree = std::make_shared<THtmlTree>();
    QByteArray input = utf8;
    // Removes the UTF-8 byte order mark so it is not parsed as text.
    if (input.startsWith("\xEF\xBB\xBF"))
        input.remove(0, 3);
    if (input.size() > MaxParseBytes)
        input.truncate(MaxParseBytes);
    // The safe prefix is computed over the already capped bytes, so parsedBytes never exceeds
    // MaxParseBytes.
    input.truncate(HtmlSafePrefixLength(input.constData(), input.size()));
    // Stored before parsing because gumbo's nodes point into these bytes for the tree's whole
    // life.
    tree->input = input;
    // Zero tells gumbo to record no parse errors.
    tree->options.max_errors = 0;
    tree->output = gumbo_parse_with_options(&tree->options, tree->input.constData(),
                                            size_t(tree->input.size()));
    tree->parsed = tree->input.size();
    THtmlDocument doc;
    // When gumbo returns no output the document stays empty, and every lookup on it gives an empty
    // result.
    if (tree->output)
        doc.FTree = std::move(tree);
    return doc;
}

THtmlDocument THtmlDocument::FromHtml(const QString &html)
{
    return FromUtf8(html.toUtf8());
}

THtmlElement THtmlDocument::documentElement() const
{
    if (!FTree)
        return {};
    // The root node, which is the html element.
    return THtmlElement(FTree, FTree->output->root);
}

THtmlElement THtmlDocument::body() const
{
    if (!FTree)
        return {};
    const GumboNode *root = FTree->output->root;
    const GumboVector *kids = childrenOf(root);
    for (unsigned i = 0; kids && i < kids->length; ++i) {
        const GumboNode *k = static_cast<const GumboNode *>(kids->data[i]);
        // The first child of the root that is a body or frameset element.
        if (isElement(k) &&
            (k->v.element.tag == GUMBO_TAG_BODY || k->v.element.tag == GUMBO_TAG_FRAMESET))
            return THtmlElement(FTree, k);
    }
    return {};
}

THtmlElement THtmlDocument::getElementById(QStringView id) const
{
    // An empty id never matches.
    if (!FTree || id.isEmpty())
        return {};
    const GumboNode *doc = FTree->output->document;
    const GumboNode *hit = findById(doc, 0, id.toUtf8());
    return hit ? THtmlElement(FTree, hit) : THtmlElement();
}

THtmlCollection THtmlDocument::getElementsByTagName(QStringView name) const
{
    THtmlCollection c;
    if (!FTree)
        return c;
    c.FTree = FTree;
    collect(FTree->output->document, 0, c.FNodes, name.toString());
    return c;
}

THtmlCollection THtmlDocument::all() const
{
    THtmlCollection c;
    if (!FTree)
        return c;
    c.FTree = FTree;
    collect(FTree->output->document, 0, c.FNodes, QString());
    return c;
}

qsizetype THtmlDocument::parsedBytes() const
{
    // An empty document reports 0.
    return FTree ? FTree->parsed : 0;
}

} // namespace vx
