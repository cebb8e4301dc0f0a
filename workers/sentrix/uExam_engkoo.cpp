#include "uExam_engkoo.h"

#include "IEParserEx.h"
#include "JsonDialect.h"
#include "Services.h"
#include "TextRules.h"

#include <array>

using namespace Qt::StringLiterals;

QString TExamengkoo::LangCode(int lcid) const
{
    return lcid == 1033 || lcid == 2052 ? u"eng"_s : QString();
}

QByteArray TExamengkoo::FormBody() const
{
    // The field q already holds an encoded query; the HTTP client encodes
    // every value once more with the same rule (so % travels as %25).
    const std::array<std::pair<QString, QString>, 3> fields{{
        {u"q"_s, vx::EncodeQuery(SearchExam)},
        {u"t"_s, u"dict"_s},
        {u"ut"_s, u"default"_s},
    }};
    QString body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += u'&';
        body += name + u'=' + vx::EncodeQuery(value);
    }
    return body.toUtf8();
}

bool TExamengkoo::Search()
{
    LibName = u"engkoo"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    URL = vx::EngineServices().Url(u"exam.engkoo"_s, u"/io.aspx"_s);
    if (URL.isEmpty())
        return false;
    FHTTP.TimeOut = FIE->TimeOut;
    const vx::THttpReply reply = FHTTP.Send(
        "POST", URL, {{"Content-Type", "application/x-www-form-urlencoded"}}, FormBody());
    return ParseResult(reply.Text());
}

namespace {

// Each number v (1..n, no sign or leading zero) written as "{v#" or "$v}" in s.
qint64 NextMarkerNumber(const QString &s, qint64 after, qint64 n)
{
    qint64 best = -1;
    for (qsizetype i = 0; i + 2 < s.size(); ++i) {
        const QChar open = s.at(i);
        if (open != u'{' && open != u'$')
            continue;
        const QChar close = open == u'{' ? u'#' : u'}';
        qsizetype j = i + 1;
        if (j >= s.size() || s.at(j) < u'1' || s.at(j) > u'9')
            continue;
        qint64 v = 0;
        while (j < s.size() && s.at(j) >= u'0' && s.at(j) <= u'9') {
            const int d = s.at(j++).unicode() - '0';
            if (v > (n - d) / 10) { // beyond n: not a marker of this pair
                v = -1;
                break;
            }
            v = v * 10 + d;
        }
        if (v < 0)
            continue;
        if (j < s.size() && s.at(j) == close && v > after && v <= n && (best < 0 || v < best))
            best = v;
    }
    return best;
}

} // namespace

void TExamengkoo::StripMarkers(QString &src, QString &tar, qint64 n)
{
    static const std::array<QString, 4> fixed{u"{#*"_s, u"*$}"_s, u"{##*"_s, u"*$$}"_s};
    auto fixedLeft = [&] {
        for (const QString &m : fixed)
            if (src.contains(m) || tar.contains(m))
                return true;
        return src.contains(u"%27"_s);
    };
    // Done for k = 1..n in turn; a k whose markers are absent (and with no
    // fixed marker left) changes nothing, so the walk jumps to the next k
    // that is present: a huge n from a hostile reply costs nothing.
    for (qint64 k = 1; k <= n; ++k) {
        const QString num = QString::number(k);
        for (QString *s : {&src, &tar}) {
            *s = vx::ReplaceAll(*s, u"{"_s + num + u"#"_s, QString());
            *s = vx::ReplaceAll(*s, u"$"_s + num + u"}"_s, QString());
            for (const QString &m : fixed)
                *s = vx::ReplaceAll(*s, m, QString());
        }
        src = vx::ReplaceAll(src, u"%27"_s, u"'"_s);
        if (fixedLeft())
            continue;
        const qint64 a = NextMarkerNumber(src, k, n);
        const qint64 b = NextMarkerNumber(tar, k, n);
        const qint64 next = a < 0 ? b : (b < 0 ? a : std::min(a, b));
        if (next < 0)
            break;
        k = next - 1;
    }
}

bool TExamengkoo::ParseResult(const QString &reply)
{
    const std::optional<vx::JsonValue> json = vx::ParseJson(reply);
    if (!json)
        return false;
    const vx::JsonValue &root = json->O(u"ROOT");
    const QString lang = root.S(u"$LANG");
    if (!vx::SameText(lang, u"en"_s) && !vx::SameText(lang, u"cn"_s))
        return false;
    for (const vx::JsonValue &sen : root.O(u"SENTS").A(u"SEN").elements()) {
        QString src = sen.O(u"EN").O(u"D").S(u"$");
        QString tar = sen.O(u"CN").O(u"D").S(u"$");
        StripMarkers(src, tar, sen.I(u"$WA"));
        ExamRecList.append(TExamRec{src, tar});
    }
    return !ExamRecList.isEmpty();
}
