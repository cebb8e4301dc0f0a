/*
 * Turns the main window's query actions into plain values, with no widget involved. A typed text
 * becomes a key and a language pair. The active tab index becomes a lookup choice. A history step
 * becomes an index and the enabled state of the two buttons. Strings become web addresses, file
 * names and clipboard or saved-page text. Dictionary hits are regrouped into blocks per engine,
 * and a stored LCID is mapped back to a row of the static work-language list.
 */
#include "uQueryFlow.h"
#include "TextRules.h"
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vq {

bool IsChineseChar(const QString &text)
{
    // An empty text has no first character, and at(0) would be out of range.
    if (text.isEmpty())
        return false;
    const char16_t c = text.at(0).unicode();
    return c >= 0x4E01 && c <= 0x9FBE;
}

bool ParseQuery(const QString &typed, int workLanguage, TQuery &out)
{
    QString key = vx::Trim(typed);
    if (key.isEmpty())
        return false;
    QString prefix;
    // The prefix counts only when text follows it. "c:" typed alone keeps an empty prefix and is
    // judged by its first character, 'c', so it stays the key.
    if (key.size() > 2) {
        prefix = key.left(2).toLower();
        // Lowercasing comes before the colon swap, so "T" with a full-width colon and "t:" both
        // match.
        prefix.replace(QChar(0xFF1A), u':');
    }
    if (prefix == u"c:"_s) {
        out.SourceLanguage = LcidChinese;
        out.TargetLanguage = workLanguage;
        // The key is not trimmed again after the prefix goes: "c: x" becomes " x", with its space.
        key.remove(0, 2);
    } else if (prefix == u"t:"_s) {
        out.SourceLanguage = workLanguage;
        out.TargetLanguage = LcidChinese;
        key.remove(0, 2);
    } else if (IsChineseChar(key)) {
        out.SourceLanguage = LcidChinese;
        out.TargetLanguage = workLanguage;
    } else {
        out.SourceLanguage = workLanguage;
        out.TargetLanguage = LcidChinese;
    }
    out.FindKey = key;
    return true;
}

TLookupChoice LookupForPage(int pageIndex)
{
    // Page 3 and any unknown index give None. Page 4 looks up like page 0 but also asks for the
    // switch to the translation tab.
    switch (pageIndex) {
    case 0:
        return {TLookupKind::Trans, false};
    case 1:
        return {TLookupKind::Dict, false};
    case 2:
        return {TLookupKind::Example, false};
    case 4:
        return {TLookupKind::Trans, true};
    default:
        return {TLookupKind::None, false};
    }
}

THistoryMove MoveHistory(int index, int step, int count)
{
    THistoryMove m;
    m.Index = index;
    // With no entries, Index stays as passed and every flag stays false.
    if (count <= 0)
        return m;
    m.Moved = true;
    // Example: index 0, step -1, count 5 gives clamp(-1, 0, 4) = 0, so NextEnabled is false and
    // PrevEnabled is true. A start index beyond the list is pulled back into range by the same
    // clamp.
    m.Index = std::clamp(index + step, 0, count - 1);
    m.NextEnabled = m.Index > 0;
    m.PrevEnabled = m.Index < count - 1;
    return m;
}

QString WebSearchAddress(const QString &urlPattern, int encode, const QString &text)
{
    QString encoded;
    // Only 1, 2 and 3 choose an encoder. Any other value returns an empty address before the
    // pattern is read.
    switch (encode) {
    case 1:
        encoded = vx::EncodeFormAnsi(text);
        break;
    case 2:
        encoded = vx::EncodeQuery(text);
        break;
    case 3:
        encoded = vx::EncodeUnicodeEscape(text);
        break;
    default:
        return {};
    }
    QString url = urlPattern;
    // replace changes the local copy and returns it, replacing every occurrence.
    return url.replace(u"[$key]"_s, encoded, Qt::CaseInsensitive);
}

QString SaveFileName(const QString &chosen)
{
    // The check is case-sensitive, so "a.HTM" becomes "a.HTM.htm".
    if (chosen.endsWith(u".htm"_s, Qt::CaseSensitive))
        return chosen;
    return chosen + u".htm"_s;
}

QString CopyText(const QString &header, const QString &text, const QString &productAddress)
{
    // Lines are joined with CRLF, and a fixed footer line that carries productAddress follows the
    // text.
    return header + u"\r\n\r\n"_s + text + u"\r\n"_s +
           u"----由Vornilex从互联网中收集整理，请核对使用！("_s + productAddress + u")----"_s;
}

QString SavedPageText(const QString &header, const QString &bodyHtml)
{
    return header + u"<br><br>\r\n"_s + bodyHtml;
}

QString PageBody(const QString &html)
{
    // The static object compiles the pattern once. [\s\S]* matches across line breaks and is
    // greedy, so the match runs from the first "<body" to the last "</body>".
    static const QRegularExpression body(u"<body[\\s\\S]*</body>"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(html);
    return m.hasMatch() ? m.captured(0) : html;
}

QList<TLocalBlock> GroupLocalHits(const TWordList &hits)
{
    QList<TLocalBlock> blocks;
    for (const TWordInfo &hit : hits) {
        // A new block starts whenever the engine code differs from the previous hit's code. Codes
        // A, A, B, A therefore give three blocks, not two.
        if (blocks.isEmpty() || blocks.last().Engine.EngineCode != hit.EngineCode) {
            TLocalBlock b;
            b.Engine.EngineCode = hit.EngineCode;
            // The code also serves as the name, because no other name is at hand here.
            b.Engine.EngineName = hit.EngineCode;
            b.Engine.EngineType = TEngineType::etDict;
            blocks.append(b);
        }
        // Only four fields are copied from the hit. The item's other fields keep what default
        // construction gives them.
        TWordInfo item;
        item.EngineCode = hit.EngineCode;
        item.Target = hit.Target;
        item.Html = hit.Html;
        item.Nature = hit.Nature;
        blocks.last().Items.append(item);
    }
    return blocks;
}

const QList<TWorkLanguage> &WorkLanguages()
{
    // A function-local static, built on the first call. The returned reference stays valid for the
    // rest of the program, and the list order is the menu order.
    static const QList<TWorkLanguage> list = {
        {1033, u"nLanguage_1033"_s, u"英语 English"_s},
        {1041, u"nLanguage_1041"_s, u"日语 日本語"_s},
        {1036, u"nLanguage_1036"_s, u"法语 Français"_s},
        {1031, u"nLanguage_1031"_s, u"德语 Deutsch"_s},
        {1049, u"nLanguage_1049"_s, u"俄语 Русский"_s},
        {1042, u"nLanguage_1042"_s, u"韩语 한국어"_s},
        {1040, u"nLanguage_1040"_s, u"意大利语 Italiano"_s},
        {1034, u"nLanguage_1034"_s, u"西班牙语 Español"_s},
        {2070, u"nLanguage_2070"_s, u"葡萄牙语 Português"_s},
        {14337, u"nLanguage_14337"_s, u"阿拉伯语 العربية"_s},
    };
    return list;
}

int WorkLanguageEntry(int storedLcid)
{
    const auto &list = WorkLanguages();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].Lcid == storedLcid)
            return i;
    // An unknown LCID gives 0, never -1, so the result can always index the list.
    return 0;
}

} // namespace vq
