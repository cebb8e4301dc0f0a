/*
 * Serves three dictionaries that answer in JSON rather than pages: Wiktionary and Free Dictionary
 * by one GET each through FetchEntry, and a chat model through AskModelForObject. Each Search
 * builds its address or prompt from the language ids and the trimmed word, and returns false when
 * something it needs is missing, so nothing is sent. Otherwise it returns true so the block always
 * appears. A parse step turns the reply into records, with the part of speech or a label as
 * Cixing, and any failure becomes text in Note instead of records.
 */
#include "uDict_online.h"

#include "HtmlDom.h"
#include "TextRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;
using vx::TOnlineError;
using vx::TServiceField;

namespace {

// Cap on definition records for Wiktionary and Free Dictionary; Free Dictionary's phonetic and
// synonym records do not count toward it.
constexpr int kMaxSenses = 16;

// Text of a small piece of markup (a definition, an example) on one line.
QString PlainText(const QString &html)
{
    // Parses the piece as its own document and keeps the body text, so "to\n  <i>run</i> " comes
    // out as "to run".
    static const QRegularExpression spaces(u"\\s+"_s);
    QString text = vx::THtmlDocument::FromHtml(html).body().outerText();
    // No-break spaces become plain spaces so the collapse below treats them like any other gap.
    text.replace(QChar(0xA0), u' ');
    return text.replace(spaces, u" "_s).trimmed();
}

const vx::TOnlineService &Service(const char16_t *id)
{
    // The lookup result is dereferenced as is, so the id must name a service OnlineServiceById
    // knows.
    return *vx::OnlineServiceById(QString::fromUtf16(id));
}

// One GET of a keyless dictionary at lib.URL, its JSON reply handed to parse;
// a failed request, an unreadable reply or no entry become the block's note.
template <class TParse> bool FetchEntry(TdictLib &lib, vx::THttpClient &http, TParse parse)
{
    const vx::THttpReply reply = http.Send("GET", lib.URL, {{"Accept", "application/json"}});
    // Returns true on every path so the block is sent; a 404 note carries no status number while
    // other statuses show theirs, and a null document counts as unreadable rather than not found.
    if (!reply.Received)
        lib.Note = vx::OnlineErrorText(TOnlineError::NoReply);
    else if (reply.Status != 200)
        lib.Note =
            vx::OnlineErrorText(vx::ErrorFromStatus(reply.Status),
                                reply.Status == 404 ? QString() : QString::number(reply.Status));
    else if (const QJsonDocument doc = vx::ReplyJson(reply); !parse(doc))
        lib.Note =
            vx::OnlineErrorText(doc.isNull() ? TOnlineError::Unreadable : TOnlineError::NotFound);
    return true;
}

} // namespace

// ---- Wiktionary -------------------------------------------------------------------

QString TDictWiktionary::LangKey(int lcid)
{
    // Chinese ids 2052 and 1028 both map to "zh", and 1034 and 3082 both map to "es"; the key
    // selects the reply's array of entries for the source language.
    switch (lcid) {
    case 1033:
        return u"en"_s;
    case 2052:
    case 1028:
        return u"zh"_s;
    case 1031:
        return u"de"_s;
    case 1034:
    case 3082:
        return u"es"_s;
    case 1036:
        return u"fr"_s;
    case 1040:
        return u"it"_s;
    case 1041:
        return u"ja"_s;
    case 1042:
        return u"ko"_s;
    case 1049:
        return u"ru"_s;
    case 2070:
        return u"pt"_s;
    case 14337:
        return u"ar"_s;
    default:
        return {};
    }
}

bool TDictWiktionary::Search()
{
    LibName = u"wiktionary"_s;
    FSrcLangStr = LangKey(SrcLanguage);
    const QString base = vx::ServiceField(Service(u"dict.wiktionary"), TServiceField::Address);
    const QString term = vx::Trim(Searchdict);
    // A missing language key, service address or word returns false and nothing is sent.
    if (FSrcLangStr.isEmpty() || base.isEmpty() || term.isEmpty())
        return false;
    // The word is percent-encoded as a single path segment, so "ice cream" becomes "ice%20cream".
    URL = base + u"/api/rest_v1/page/definition/"_s +
          QString::fromLatin1(QUrl::toPercentEncoding(term));
    return FetchEntry(*this, Http, [this](const QJsonDocument &doc) { return ParseResult(doc); });
}

bool TDictWiktionary::ParseResult(const QJsonDocument &doc)
{
    // Only entries under the source language's key are read; a reply without that key gives no
    // record and so a not-found note.
    for (const QJsonValue &entry : doc.object().value(FSrcLangStr).toArray()) {
        const QJsonObject e = entry.toObject();
        const QString pos = e.value(u"partOfSpeech"_s).toString();
        for (const QJsonValue &d : e.value(u"definitions"_s).toArray()) {
            const QJsonObject def = d.toObject();
            QString text = PlainText(def.value(u"definition"_s).toString());
            if (text.isEmpty())
                continue;
            QString example;
            const QJsonArray parsed = def.value(u"parsedExamples"_s).toArray();
            // The first parsed example is preferred, then the first plain one; it is appended
            // after a full-width space and 例：.
            if (!parsed.isEmpty())
                example = PlainText(parsed.at(0).toObject().value(u"example"_s).toString());
            else if (!def.value(u"examples"_s).toArray().isEmpty())
                example = PlainText(def.value(u"examples"_s).toArray().at(0).toString());
            if (!example.isEmpty())
                text += u"　例：" + example;
            dictRecList.append(TdictRec{QString(), text, pos});
            if (dictRecList.size() >= kMaxSenses)
                return true;
        }
    }
    return !dictRecList.isEmpty();
}

// ---- Free Dictionary ------------------------------------------------------------------

bool TDictFreeDictionary::Search()
{
    LibName = u"freedictionary"_s;
    const QString base = vx::ServiceField(Service(u"dict.freedictionary"), TServiceField::Address);
    const QString word = vx::Trim(Searchdict);
    // An English dictionary: English headwords only.
    if (SrcLanguage != 1033 || base.isEmpty() || word.isEmpty())
        return false;
    // Only the source language is checked; the target language plays no part here.
    URL = base + u"/api/v2/entries/en/"_s + QString::fromLatin1(QUrl::toPercentEncoding(word));
    return FetchEntry(*this, Http, [this](const QJsonDocument &doc) { return ParseResult(doc); });
}

bool TDictFreeDictionary::ParseResult(const QJsonDocument &doc)
{
    const QJsonArray entries = doc.array();
    QStringList phonetics;
    // Phonetics from every entry, both the single field and each listed one, are pooled without
    // empties or repeats into one record ahead of the definitions.
    for (const QJsonValue &entry : entries) {
        const QJsonObject e = entry.toObject();
        QStringList texts{e.value(u"phonetic"_s).toString()};
        for (const QJsonValue &p : e.value(u"phonetics"_s).toArray())
            texts << p.toObject().value(u"text"_s).toString();
        for (const QString &t : texts)
            if (!t.isEmpty() && !phonetics.contains(t))
                phonetics << t;
    }
    if (!phonetics.isEmpty())
        dictRecList.append(TdictRec{QString(), phonetics.join(u"  "_s), u"音标"_s});
    int senses = 0;
    for (const QJsonValue &entry : entries) {
        for (const QJsonValue &m : entry.toObject().value(u"meanings"_s).toArray()) {
            const QJsonObject meaning = m.toObject();
            const QString pos = meaning.value(u"partOfSpeech"_s).toString();
            QStringList synonyms;
            for (const QJsonValue &d : meaning.value(u"definitions"_s).toArray()) {
                const QJsonObject def = d.toObject();
                QString text = def.value(u"definition"_s).toString().trimmed();
                // Definitions past the cap are skipped, and their synonyms with them, but the loop
                // goes on so each meaning's own synonyms are still listed.
                if (text.isEmpty() || senses >= kMaxSenses)
                    continue;
                const QString example = def.value(u"example"_s).toString().trimmed();
                if (!example.isEmpty())
                    text += u"　例：" + example;
                dictRecList.append(TdictRec{QString(), text, pos});
                ++senses;
                for (const QJsonValue &s : def.value(u"synonyms"_s).toArray())
                    synonyms << s.toString();
            }
            for (const QJsonValue &s : meaning.value(u"synonyms"_s).toArray())
                synonyms << s.toString();
            // For each meaning, synonyms from its counted definitions and from the meaning itself
            // lose empties and repeats, and at most the first 8 are shown.
            synonyms.removeAll(QString());
            synonyms.removeDuplicates();
            if (!synonyms.isEmpty())
                dictRecList.append(
                    TdictRec{QString(), synonyms.mid(0, 8).join(u", "_s), u"同义词"_s});
        }
    }
    // Only definitions count: a reply with phonetics alone returns false, and FetchEntry adds a
    // not-found note beside the phonetic record.
    return senses > 0;
}

// ---- OpenAI-compatible model ------------------------------------------------------------

bool TDictLlm::Search()
{
    LibName = u"llm"_s;
    const QString source = vx::LanguageName(SrcLanguage);
    const QString target = vx::LanguageName(TarLanguage);
    const QString word = vx::Trim(Searchdict);
    if (word.isEmpty())
        return false;
    // When the source is Chinese (2052), the meanings also carry target-language equivalents and
    // the examples are translated into the target; otherwise the examples are translated into
    // Simplified Chinese.
    const QString system =
        u"You are a bilingual dictionary for Chinese readers. The user gives a "_s + source +
        u" headword. Answer with one JSON object only, no other text: {\"reading\": "
        "pronunciation (IPA for English, pinyin for Chinese), \"senses\": [{\"pos\": part of "
        "speech abbreviation, \"meaning\": the meaning written in Simplified Chinese"_s +
        (SrcLanguage == 2052 ? u", followed by its "_s + target + u" equivalents"_s : QString()) +
        u"}], \"examples\": [exactly two objects {\"sentence\": an example in "_s + source +
        u", \"translation\": its translation into "_s +
        (SrcLanguage == 2052 ? target : u"Simplified Chinese"_s) + u"}]}."_s;
    QJsonObject o;
    // AskModelForObject is handed Note and NoteSetup along with o; when it returns true but
    // ParseAnswer finds nothing, the note says the answer was unreadable.
    if (vx::AskModelForObject(Http, source, target, system, word, o, Note, NoteSetup) &&
        !ParseAnswer(o))
        Note = vx::OnlineErrorText(TOnlineError::Unreadable);
    // True regardless, so the block is sent with its records or its note.
    return true;
}

bool TDictLlm::ParseAnswer(const QJsonObject &o)
{
    const QString reading = o.value(u"reading"_s).toString().trimmed();
    if (!reading.isEmpty())
        dictRecList.append(TdictRec{QString(), reading, u"读音"_s});
    for (const QJsonValue &s : o.value(u"senses"_s).toArray()) {
        const QString meaning = s.toObject().value(u"meaning"_s).toString().trimmed();
        if (!meaning.isEmpty())
            dictRecList.append(
                TdictRec{QString(), meaning, s.toObject().value(u"pos"_s).toString().trimmed()});
    }
    for (const QJsonValue &e : o.value(u"examples"_s).toArray()) {
        const QString sentence = e.toObject().value(u"sentence"_s).toString().trimmed();
        const QString translation = e.toObject().value(u"translation"_s).toString().trimmed();
        // An example is kept when it has a sentence, with its translation after a full-width space
        // even when the translation is empty.
        if (!sentence.isEmpty())
            dictRecList.append(TdictRec{QString(), sentence + u"　"_s + translation, u"例句"_s});
    }
    return !dictRecList.isEmpty();
}
