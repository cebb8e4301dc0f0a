#include "uLocalAnswer.h"

#include "uHtmlModel.h"
#include "uLookupKeys.h"

#include <QUrl>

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
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(word));
    return u"<a class=\"near\" href=\"vorn:#appcall&amp;active=search&amp;key="_s + Escape(key) +
           u"\">"_s + Escape(word) + u"</a>"_s;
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
    const bool namesWord = answer.Kind == TLookupAnswer::TKind::Pinyin;
    for (const TWordInfo &hit : answer.Entries) {
        const QString nature =
            namesWord ? (hit.Nature.isEmpty() ? hit.Source : hit.Source + u"  "_s + hit.Nature)
                      : hit.Nature;
        blockFor(hit.EngineCode).Items.append(Item(hit, nature, place++));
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

TLocalAnswer::TLocalAnswer(const TSysDictList &dicts, const QString &appPath)
    : FCut(TWordCut::DefaultFolders(appPath)), FLookup(dicts, &FForms)
{
    FForms.Load(TWordForms::DefaultFolders(appPath));
    FLookup.SetWordCutter([this](const QString &text) { return FCut.Cut(text); });
}

} // namespace vlk
