#pragma once
// Decisions of the main window's query flow that need no window: prefixes and
// the language pair, the lookup chosen by the active tab, history moves, web
// search addresses, clipboard and save texts, the work-language menu.
#include "uDataType.h"
#include <QList>
#include <QString>
#include <QStringList>

namespace vq {

constexpr int LcidChinese = 2052;

// True when the first character lies in U+4E01..U+9FBE (U+4E00 itself is not counted).
bool IsChineseChar(const QString &text);

struct TQuery
{
    QString FindKey;        // trimmed, prefix removed
    int SourceLanguage = 0; // LCIDs
    int TargetLanguage = 0;
};

// Reads a typed query: false for a blank one. "c:" / "t:" (full-width colon
// too, any letter case) choose the pair and are removed when the text is
// longer than two characters; otherwise the first character decides.
bool ParseQuery(const QString &typed, int workLanguage, TQuery &out);

enum class TLookupKind
{
    None,
    Trans,
    Dict,
    Example
};

struct TLookupChoice
{
    TLookupKind Kind = TLookupKind::None;
    bool SwitchToTrans = false; // the toolbox tab hands its query to the translation tab
};

// Pages: 0 translation, 1 dictionary, 2 examples, 3 forum, 4 toolbox.
TLookupChoice LookupForPage(int pageIndex);

struct THistoryMove
{
    bool Moved = false; // false when the list is empty
    int Index = -1;
    bool PrevEnabled = false; // towards older queries
    bool NextEnabled = false; // towards newer queries
};

// One press of previous (+1) or next (-1) from index over count entries.
THistoryMove MoveHistory(int index, int step, int count);

// The address for a web search site: every "[$key]" (any letter case) in the
// pattern replaced by the text in the site's encoding 1, 2 or 3; empty for
// any other encoding.
QString WebSearchAddress(const QString &urlPattern, int encode, const QString &text);

// The file name a page is saved under: ".htm" appended unless the name ends
// in exactly ".htm".
QString SaveFileName(const QString &chosen);

// Clipboard text of the copy actions.
QString CopyText(const QString &header, const QString &text, const QString &productAddress);
// Lines of a saved page: the header line, then the body's HTML.
QString SavedPageText(const QString &header, const QString &bodyHtml);
// The body element of a page's HTML ("<body ...>...</body>", any letter case),
// or the whole HTML when it has none.
QString PageBody(const QString &html);

// Local dictionary hits grouped in runs of consecutive hits of one dictionary:
// one engine record and its items per run, in hit order.
struct TLocalBlock
{
    TEngineInfo Engine;
    TWordList Items;
};
QList<TLocalBlock> GroupLocalHits(const TWordList &hits);

// Work-language menu entries in menu order.
struct TWorkLanguage
{
    int Lcid;
    QString Name;    // entry name, nLanguage_<lcid>
    QString Caption; // designed text
};
const QList<TWorkLanguage> &WorkLanguages();
// The entry a stored work language selects: the first with that LCID, else the first entry.
int WorkLanguageEntry(int storedLcid);

} // namespace vq
