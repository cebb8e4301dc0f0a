#pragma once
// A parsed HTML document and the handful of DOM operations the engines use.
// Handles are small values sharing the parsed tree; a null handle answers
// every question with nothing (empty text, empty collection), so engines can
// test for "nothing" before use and never crash on a missing element.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

struct GumboInternalNode;

namespace vx {

struct THtmlTree; // parsed tree, HtmlDom.cpp

class THtmlCollection;

class THtmlElement
{
public:
    THtmlElement() = default;

    bool isNull() const { return FNode == nullptr; }
    explicit operator bool() const { return FNode != nullptr; }

    // Text as rendered: blocks separated by CR LF, white space runs collapsed,
    // markup and comments give no text, character references decoded.
    QString outerText() const;
    // Markup of the element, tag names in upper case.
    QString outerHTML() const;
    QString className() const;
    // Upper-case tag name ("DIV").
    QString tagName() const;
    QString id() const;
    // Attribute value; empty when absent.
    QString getAttribute(QStringView name) const;
    // Direct child elements.
    THtmlCollection children() const;
    // All descendant elements in document order.
    THtmlCollection all() const;

    bool operator==(const THtmlElement &o) const { return FNode == o.FNode; }

private:
    friend class THtmlDocument;
    friend class THtmlCollection;
    THtmlElement(std::shared_ptr<const THtmlTree> tree, const GumboInternalNode *node)
        : FTree(std::move(tree)), FNode(node)
    {
    }
    std::shared_ptr<const THtmlTree> FTree;
    const GumboInternalNode *FNode = nullptr;
};

class THtmlCollection
{
public:
    THtmlCollection() = default;

    // Member at zero-based index i; a null element past the end.
    THtmlElement item(qsizetype i) const;
    qsizetype length() const { return qsizetype(FNodes.size()); }
    // Members whose tag name is the same text as name.
    THtmlCollection tags(QStringView name) const;

private:
    friend class THtmlElement;
    friend class THtmlDocument;
    std::shared_ptr<const THtmlTree> FTree;
    std::vector<const GumboInternalNode *> FNodes;
};

class THtmlDocument
{
public:
    // Limits that keep a hostile page cheap: markup beyond MaxParseBytes is
    // not parsed, and markup whose nesting or tag count would make tree
    // building slow is cut where the limit is reached (real pages stay far
    // below). Walks (text, markup, descendants) stop at MaxWalkDepth.
    static constexpr qsizetype MaxParseBytes = 4 * 1024 * 1024;
    static constexpr int MaxOpenDepth = 1500;
    static constexpr qint64 MaxTagTokens = 250000;
    static constexpr qint64 MaxTreeWork = 20000000;
    static constexpr qint64 MaxCloneWork = 600000;
    static constexpr int MaxWalkDepth = 2000;

    // An empty document: no body, nothing found.
    THtmlDocument() = default;

    // Parses UTF-8 markup (a leading byte-order mark is dropped).
    static THtmlDocument FromUtf8(const QByteArray &utf8);
    static THtmlDocument FromHtml(const QString &html);

    bool isEmpty() const { return FTree == nullptr; }
    THtmlElement body() const;
    THtmlElement documentElement() const;
    // First element in document order whose id is exactly id; null if none.
    THtmlElement getElementById(QStringView id) const;
    // Every element whose tag name is the same text as name, in document order.
    THtmlCollection getElementsByTagName(QStringView name) const;
    THtmlCollection all() const;

    // How many bytes of the markup were parsed (less than given when cut).
    qsizetype parsedBytes() const;

private:
    std::shared_ptr<const THtmlTree> FTree;
};

// Where the markup should be cut so that tree building stays within the
// limits above; returns the full length when no cut is needed. Counts open
// elements conservatively: it may cut a pathological page early, never late.
qsizetype HtmlSafePrefixLength(const char *data, qsizetype size);

} // namespace vx
