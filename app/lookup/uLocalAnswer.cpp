#include "uLocalAnswer.h"

#include "uHtmlModel.h"
#include "uLookupKeys.h"

using namespace Qt::StringLiterals;

namespace vlk {

namespace {

QString Escape(const QString &text)
{
    return THTMLModel::HtmlEscape(text);
}

// The page sorts its items by this key, descending: the first item gets the highest.
QString OrderKey(qsizetype place)
{
    return QString::number(999999 - place).rightJustified(6, u'0');
}

TWordInfo Item(const TWordInfo &hit, const QString &nature, qsizetype place)
{
    TWordInfo item;
    item.EngineCode = hit.EngineCode;
    item.Target = hit.Target;
    item.Html = hit.Html;
    item.Nature = nature;
    item.NatureForSort = OrderKey(place);
    return item;
}

QString SearchLink(const QString &word)
{
    return u"<a class=\"near\" href=\""_s + Escape(SearchAddress(word)) + u"\">"_s + Escape(word) +
           u"</a>"_s;
}

} // namespace

QString CutBlockName()
{
    return u"逐词释义"_s;
}

QList<TAnswerBlock> AnswerBlocks(const TLookupAnswer &answer)
{
    QList<TAnswerBlock> blocks;
    const auto blockFor = [&blocks](const QString &code) -> TAnswerBlock & {
        if (blocks.isEmpty() || blocks.last().Engine.EngineCode != code) {
            TAnswerBlock b;
            b.Engine.EngineCode = code;
            b.Engine.EngineName = code;
            b.Engine.EngineType = TEngineType::etDict;
            blocks.append(b);
        }
        return blocks.last();
    };
    qsizetype place = 0;
    if (answer.Kind == TLookupAnswer::TKind::Cut) {
        // One heading per word in sentence order: the word, its reading, its first senses.
        for (const TCutWord &word : answer.Words) {
            if (word.Entries.isEmpty())
                continue;
            TAnswerBlock &b = blockFor(CutBlockName());
            for (const TWordInfo &hit : word.Entries) {
                const QString heading =
                    hit.Nature.isEmpty() ? word.Word : word.Word + u"  "_s + hit.Nature;
                TWordInfo item = Item(hit, heading, place++);
                item.EngineCode = CutBlockName();
                b.Items.append(item);
            }
        }
        return blocks;
    }
    // One line per headword. A run of senses of one headword with one reading
    // (or part of speech) is headed by both. The Chinese words that answer a
    // word of another language each come with their own reading: those of one
    // headword share its line, each followed by its reading.
    // Senses of one headword together, headwords in the order the lookup
    // first gives them (a bare sense found inside a longer entry may come
    // between two senses of the word itself).
    TWordList hits;
    {
        QList<QPair<QString, QString>> keys;
        QList<TWordList> groups;
        for (const TWordInfo &hit : answer.Entries) {
            const QPair<QString, QString> key{hit.EngineCode, hit.Source};
            qsizetype at = keys.indexOf(key);
            if (at < 0) {
                keys.append(key);
                groups.append(TWordList());
                at = keys.size() - 1;
            }
            groups[at].append(hit);
        }
        for (const TWordList &g : std::as_const(groups))
            hits += g;
    }
    const auto runEnd = [&hits](qsizetype from) {
        qsizetype to = from + 1;
        while (to < hits.size() && hits.at(to).EngineCode == hits.at(from).EngineCode &&
               hits.at(to).Source == hits.at(from).Source &&
               hits.at(to).Nature == hits.at(from).Nature)
            ++to;
        return to;
    };
    const auto readsTarget = [&hits, &runEnd](qsizetype at) {
        const TWordInfo &hit = hits.at(at);
        return runEnd(at) == at + 1 && !hit.Nature.isEmpty() && !vl::HasHan(hit.Source) &&
               vl::HasHan(hit.Target);
    };
    qsizetype i = 0;
    while (i < hits.size()) {
        const TWordInfo &first = hits.at(i);
        if (!readsTarget(i)) {
            const QString heading =
                first.Nature.isEmpty() ? first.Source : first.Source + u"  "_s + first.Nature;
            for (const qsizetype end = runEnd(i); i < end; ++i)
                blockFor(hits.at(i).EngineCode).Items.append(Item(hits.at(i), heading, place++));
            continue;
        }
        const QString code = first.EngineCode, source = first.Source;
        while (i < hits.size() && hits.at(i).EngineCode == code && hits.at(i).Source == source &&
               readsTarget(i)) {
            TWordInfo item = Item(hits.at(i), source, place++);
            item.Trade = hits.at(i).Nature;
            blockFor(code).Items.append(item);
            ++i;
        }
    }
    return blocks;
}

QString AnswerNotice(const TLookupAnswer &a)
{
    using TKind = TLookupAnswer::TKind;
    const QString open = u"<p class=\"notice\">"_s;
    switch (a.Kind) {
    case TKind::BaseForm:
    case TKind::Pinyin:
    case TKind::Traditional:
        return open + u"<span class=\"from\">"_s + Escape(a.Query) +
               u"</span> → <span class=\"to\">"_s + Escape(a.Form) + u"</span></p>"_s;
    case TKind::Cut:
        return open + u"本地词典没有“"_s + Escape(a.Query) +
               u"”这一整条，下面按词分开给出释义。</p>"_s;
    case TKind::None: {
        QString line = open + u"本地词典中没有找到“"_s + Escape(a.Query) + u"”。"_s;
        if (!a.Suggestions.isEmpty()) {
            QStringList links;
            for (const QString &w : a.Suggestions)
                links.append(SearchLink(w));
            line += u"您要找的是不是 "_s + links.join(u"、"_s) + u"？"_s;
        }
        return line + u"</p>"_s;
    }
    case TKind::Exact:
        break;
    }
    return {};
}

void PutAnswer(THTMLModel &page, const TLookupAnswer &answer)
{
    page.SetNotice(AnswerNotice(answer));
    for (const TAnswerBlock &block : AnswerBlocks(answer))
        page.Add(block.Items, block.Engine, true);
}

TLocalAnswer::TLocalAnswer(const TSysDictList &dicts, const QString &appPath)
    : FCut(TWordCut::DefaultFolders(appPath)), FLookup(dicts, &FForms)
{
    FForms.Load(TWordForms::DefaultFolders(appPath));
    FLookup.SetWordCutter([this](const QString &text) { return FCut.Cut(text); });
}

} // namespace vlk
