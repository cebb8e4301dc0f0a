/*
 * Talks to the product server without any window. A TProductServer holds one checked base address
 * and derives every page and form address from it, returning empty ones when unconfigured.
 * FormBody and EncodeFormValue build request bodies, PostForm sends one synchronously and decodes
 * the reply, and ParseLoginReply with DecodeServerText reads the login answer. Login ties these
 * together and writes the result into the application object's user record and refresh times,
 * while StartUpdater puts update1 in place of update before launching it.
 */
#include "uAccount.h"

#include "IniFile.h"
#include "ProcessLauncher.h"
#include "TextRules.h"
#include "uLog.h"
#include "uUI.h"
#include "uUnit.h"

#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace va {

QString EncodeFormValue(const QString &value)
{
    // Delegates wholly to the shared query encoder; FormBody and QuestionAddress both build on it.
    return vx::EncodeQueryValue(value);
}

QByteArray FormBody(const QStringList &lines)
{
    QStringList parts;
    for (const QString &line : lines) {
        // Only the first "=" splits name from value: "pwd=a=b" keeps "pwd=" raw and encodes "a=b"
        // as the value. A line with no "=" is passed through unencoded.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            parts.append(line);
            continue;
        }
        QString part = line.left(eq + 1);
        part += EncodeFormValue(line.mid(eq + 1));
        parts.append(part);
    }
    return parts.join(u'&').toUtf8();
}

namespace {

// Value of one hexadecimal digit in either case, or -1 so that callers can reject anything else.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Every character outside the unreserved set escaped: the value arrives whole.
QString encodeWhole(const QString &value)
{
    // QUrl::toPercentEncoding leaves only letters, digits and "-._~" as they are, so "a&b#c"
    // becomes "a%26b%23c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString childText(const QDomElement &parent, const QString &name, bool *found)
{
    // found reports whether the element exists at all, so a present but empty element counts as
    // found with empty text.
    const QDomElement e = parent.firstChildElement(name);
    *found = !e.isNull();
    return e.text();
}

std::optional<std::int32_t> childInt(const QDomElement &parent, const QString &name)
{
    bool found = false;
    // Whitespace is trimmed before conversion, so " 12 " reads as 12; a missing element and a
    // non-integer both give an empty optional.
    const QString text = vx::Trim(childText(parent, name, &found));
    if (!found)
        return std::nullopt;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<QString> DecodeServerText(const QString &text)
{
    // Works on UTF-8 bytes so that each "%XX" yields one byte and multi-byte characters are
    // reassembled only at the end by fromUtf8.
    const QByteArray in = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // "%%" is checked first, so "100%%" gives "100%" rather than a malformed escape.
            if (i + 1 < in.size() && in.at(i + 1) == '%') {
                bytes.append('%');
                ++i;
                continue;
            }
            // Two more characters are required: for "a%4" (size 3) i is 1 and i + 2 is 3, so the
            // text is rejected; in "a%41" hi 4 and lo 1 give byte 65.
            if (i + 2 >= in.size())
                return std::nullopt;
            const int hi = hexValue(char16_t(uchar(in.at(i + 1))));
            const int lo = hexValue(char16_t(uchar(in.at(i + 2))));
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return QString::fromUtf8(bytes);
}

TProductServer::TProductServer(const QString &baseAddress)
{
    QString base = vx::Trim(baseAddress);
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    // Only a web address with a host counts; anything else is no server.
    if (url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s) &&
        !url.host().isEmpty())
        FBase = base;
}

TProductServer TProductServer::FromProgramFolder(const QString &folder)
{
    QString base = folder;
    if (!base.endsWith(u'/'))
        base += u'/';
    return FromServicesFile(base + u"services.ini"_s);
}

TProductServer TProductServer::FromServicesFile(const QString &file)
{
    const vx::TIniFile services(file);
    return TProductServer(services.ReadString(u"product"_s, u"server"_s, QString()));
}

QUrl TProductServer::Origin() const
{
    return FBase.isEmpty() ? QUrl() : QUrl(FBase).adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
}

QUrl TProductServer::FormAddress() const
{
    return FBase.isEmpty() ? QUrl() : QUrl(FBase + u"/client/i.php"_s);
}

QUrl TProductServer::BannerAddress() const
{
    return FBase.isEmpty() ? QUrl() : QUrl(FBase + u"/client/bbslogintop.php"_s);
}

QString TProductServer::ForumAddress(const UserInfoRec &user) const
{
    if (FBase.isEmpty())
        return QString();
    QString address = FBase + u"/client/i.php?active=bbs2010"_s;
    // The login name and password are added only with a held login, and encodeWhole escapes them
    // fully rather than using the form encoder.
    if (user.HaveLogin)
        address += u"&mail="_s + encodeWhole(user.Mail) + u"&pwd="_s + encodeWhole(user.Pwd);
    return address;
}

QString TProductServer::QuestionAddress(const QString &findKey, int sourceLcid,
                                        int targetLcid) const
{
    if (FBase.isEmpty())
        return QString();
    // Title and note both carry the query text; the points value is fixed at 10 and the languages
    // go by name, not by LCID.
    return FBase + u"/question/newquestion.php?title="_s + EncodeFormValue(u"求助:"_s + findKey) +
           u"&jifen=10&slge="_s + EncodeFormValue(GetLanguageName(sourceLcid)) + u"&alge="_s +
           EncodeFormValue(GetLanguageName(targetLcid)) + u"&note="_s +
           EncodeFormValue(u"求助以下内容如何翻译:<br>"_s + findKey);
}

QString TProductServer::HelpAddress() const
{
    return FBase.isEmpty() ? QString() : FBase + u"/vornix/help/"_s;
}

THttpResult PostForm(const QUrl &address, const QByteArray &body, int timeoutMs)
{
    THttpResult result;
    // An unconfigured server gives an empty QUrl from the address builders, which stops here
    // without touching the network.
    if (!address.isValid() || address.isEmpty()) {
        result.Error = u"no product server configured"_s;
        return result;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The transfer timeout aborts the request when no data moves for timeoutMs, which ends the
    // loop below with an error instead of waiting forever.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Events, timers included, keep being handled while this waits, so other slots can run inside
    // this call before it returns.
    loop.exec();
    const QByteArray bytes = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        result.Error = reply->errorString();
        reply->deleteLater();
        return result;
    }
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply->deleteLater();
    QByteArray charset = "UTF-8";
    const qsizetype at = type.toLower().indexOf("charset=");
    if (at >= 0)
        charset = type.mid(at + 8).trimmed().replace('"', "").split(';').value(0);
    const QByteArray lower = charset.toLower();
    if (lower == "gb2312" || lower == "gbk" || lower == "gb18030")
        charset = "GB18030";
    // An unknown charset name gives an invalid decoder, and then the body is read as UTF-8.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    result.Body = decoder.decode(bytes);
    result.Ok = true;
    return result;
}

TLoginReply ParseLoginReply(const QString &xml)
{
    TLoginReply r;
    QDomDocument doc;
    if (!doc.setContent(xml))
        return r;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != u"login"_s)
        return r;
    const auto s = childInt(root, u"s"_s);
    // The user id must be a positive integer; zero, negative or missing means refused.
    if (!s || *s <= 0)
        return r;
    const auto mt = childInt(root, u"mt"_s);
    const auto adt = childInt(root, u"adt"_s);
    bool haveImg = false, haveUn = false;
    const QString img = childText(root, u"img"_s, &haveImg);
    const QString un = childText(root, u"un"_s, &haveUn);
    // All four other elements must be present and mt and adt integers, or the whole reply is
    // refused even with a valid id.
    if (!mt || !adt || !haveImg || !haveUn)
        return r;
    r.Accepted = true;
    r.UserID = *s;
    r.Image = img;
    // Floors on the server's values: mt 5 gives 10, adt 600 stays 600.
    r.RefreshTime = std::max(*mt, 10);
    r.RefreshAdTime = std::max(*adt, 300);
    r.UserName = DecodeServerText(un).value_or(QString());
    return r;
}

TLoginResult Login(TVornix &app, const TProductServer &server, const QString &mail,
                   const QString &pwd, QString *error)
{
    if (!server.IsConfigured()) {
        if (error)
            *error = u"no product server configured"_s;
        return TLoginResult::Failed;
    }
    const QByteArray body = FormBody({u"active=login"_s, u"mail="_s + mail, u"pwd="_s + pwd});
    const THttpResult http = PostForm(server.FormAddress(), body);
    if (!http.Ok) {
        if (error)
            *error = http.Error;
        return TLoginResult::Failed;
    }
    const TLoginReply reply = ParseLoginReply(http.Body);
    // Works on a copy of the user record and writes it back with SetUser at each point where a
    // change must be kept.
    UserInfoRec user = app.User();
    // A reply that can be read clears the held login first; one that cannot
    // leaves the record as it was.
    if (!http.Body.isEmpty()) {
        // The body is parsed a second time only to learn whether it is well-formed XML, so a
        // readable refusal also ends a previously held login.
        QDomDocument doc;
        if (doc.setContent(http.Body)) {
            user.HaveLogin = false;
            app.SetUser(user);
        }
    }
    if (!reply.Accepted)
        return TLoginResult::Refused;
    user.UserID = reply.UserID;
    user.Image = reply.Image;
    user.UserName = reply.UserName;
    // Mail and password are stored exactly as passed in, so ForumAddress later sends what the
    // server accepted.
    user.Mail = mail;
    user.Pwd = pwd;
    user.HaveLogin = true;
    app.SetUser(user);
    app.SetRefreshTimes(reply.RefreshTime, reply.RefreshAdTime);
    return TLoginResult::Accepted;
}

bool StartUpdater(const QString &programFolder, bool show, vx::IProcessLauncher &launcher)
{
    QString folder = programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString fresh = folder + u"update1"_s;
    const QString current = folder + u"update"_s;
    if (QFile::exists(fresh)) {
        // QFile::rename does not overwrite an existing file, so the old updater is removed before
        // update1 takes its name.
        QFile::remove(current);
        if (!QFile::rename(fresh, current))
            Log(u"StartUpdater: cannot rename update1 to update"_s);
    }
    if (!QFile::exists(current)) {
        Log(u"StartUpdater: no update program in "_s + folder);
        return false;
    }
    // The updater gets a single "show" argument when the user asked, none for the quiet check, and
    // runs with the program folder as its working folder.
    const QStringList args = show ? QStringList{u"show"_s} : QStringList{};
    const bool started = launcher.startDetached(current, args, folder);
    Log(u"StartUpdater: "_s + (started ? u"started update"_s : u"cannot start update"_s) +
        (show ? u" show"_s : QString()));
    return started;
}

} // namespace va
