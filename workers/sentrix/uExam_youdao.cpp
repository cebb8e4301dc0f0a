/*
 * Gets example sentence pairs from the Youdao desktop XML service. Search maps both language ids
 * to codes, builds the query address from the service registry and posts it through FXhr.
 * ParseResult reads the reply as a stream into sentence and translation pairs. It turns each
 * pair's marked-up text into plain text through the shared page fetcher FIE, and keeps only pairs
 * where both sides are non-blank.
 */
#include "uExam_youdao.h"

#include "IEParserEx.h"
#include "Services.h"
#include "TextRules.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

std::optional<QList<TYoudaoSentenceXml>> ReadYoudaoExampleXml(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    QList<TYoudaoSentenceXml> out;
    int depth = 0;             // of the element the reader is in; 1 = document element
    bool rootHasChild = false; // any child node of the document element
    bool inSection = false;    // inside a depth-2 "example-sentences"
    // The depth-3 node being read, and which depth-4 child collects text.
    TYoudaoSentenceXml pair;
    bool hasSentence = false, hasTranslation = false;
    enum
    {
        None,
        Sentence,
        Translation
    } collecting = None;

    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            // Depth rises before the checks, so a child of the document element is seen at depth 2
            // and a pair's own children at depth 4.
            ++depth;
            if (depth == 2) {
                rootHasChild = true;
                inSection = vx::SameText(r.name().toString(), u"example-sentences"_s);
            } else if (depth == 3 && inSection) {
                pair = {};
                hasSentence = hasTranslation = false;
            } else if (depth == 4 && inSection) {
                // The has flags keep only the first sentence and first translation of a pair;
                // later duplicates are read past without collecting.
                if (r.name() == u"sentence"_s && !hasSentence) {
                    hasSentence = true;
                    collecting = Sentence;
                } else if (r.name() == u"sentence-translation"_s && !hasTranslation) {
                    hasTranslation = true;
                    collecting = Translation;
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            // Depth is still the ending element's own depth here. A pair with a translation but no
            // sentence is still appended, and ParseResult later drops it as blank.
            if (depth == 4)
                collecting = None;
            else if (depth == 3 && inSection && hasTranslation)
                out.append(pair);
            else if (depth == 2)
                inSection = false;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Non-blank text directly in the document element counts as a child. So "<r>x</r>"
            // gives an empty list rather than nothing.
            if (depth == 1 && !r.isWhitespace())
                rootHasChild = true;
            if (collecting == Sentence)
                pair.sentence += r.text();
            else if (collecting == Translation)
                pair.translation += r.text();
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (depth == 1)
                rootHasChild = true;
            break;
        default:
            break;
        }
    }
    // For example, "<r/>" gives nothing, while "<r><a/></r>" gives an empty list.
    if (r.hasError() || !rootHasChild)
        return std::nullopt;
    return out;
}

QString TExamyoudao::LangCode(int lcid) const
{
    switch (lcid) {
    case 1033:
    case 2052:
        return u"eng"_s;
    case 1036:
        return u"fr"_s;
    case 1041:
        return u"jap"_s;
    case 1042:
        return u"ko"_s;
    default:
        return {};
    }
}

bool TExamyoudao::Search()
{
    LibName = u"youdao"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    // An unmapped id yields an empty code, so no request is made.
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    // The le parameter takes the code of the side that is not 2052. With source 2052 and target
    // 1036, le is "fr".
    const QString le = SrcLanguage == 2052 ? FTarLangStr : FSrcLangStr;
    const vx::TServices &services = vx::EngineServices();
    URL = services.Url(u"exam.youdao"_s,
                       u"/search?client=deskdict&keyfrom=deskdict.main&q=lj:"_s +
                           vx::EncodeQuery(SearchExam) +
                           u"&xmlDetail=true&doctype=xml&xmlVersion=5.1&dogVersion=1.0&id="_s +
                           services.Key(u"exam.youdao.id"_s) +
                           u"&vendor=youdao.fanyiindex&in=YoudaoDict_youdao.fanyiindex_1_"
                           "&appVer=3.1.17.9555&le="_s +
                           le + u"&xslVer=3.0&LTH=78"_s);
    if (URL.isEmpty())
        return false;
    FXhr.TimeOut = FIE->TimeOut;
    // The protocol's "post" goes out as POST, the form every server accepts.
    const vx::THttpReply reply = FXhr.Send("POST", URL);
    return ParseResult(reply.Body);
}

QString TExamyoudao::NodeText(const QString &text)
{
    const QString trimmed = vx::Trim(text);
    // Blank text returns early without loading the fetcher.
    if (trimmed.isEmpty())
        return {};
    FIE->Html = trimmed;
    FIE->Parse(QString());
    return FIE->Doc().body().outerText();
}

bool TExamyoudao::ParseResult(const QByteArray &reply)
{
    const auto pairs = ReadYoudaoExampleXml(reply);
    // Only an unparseable reply fails; an empty list still answers true with no records added.
    if (!pairs)
        return false;
    for (const TYoudaoSentenceXml &p : *pairs) {
        const QString src = NodeText(p.sentence);
        const QString tar = NodeText(p.translation);
        if (!vx::Trim(src).isEmpty() && !vx::Trim(tar).isEmpty())
            ExamRecList.append(TExamRec{src, tar});
    }
    return true;
}
