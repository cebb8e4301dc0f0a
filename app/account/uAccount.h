#pragma once
// The account on the product server without any window: its addresses, the
// form requests and their replies, the login, and the updater's launch.
#include "uDataType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class TVornix;
namespace vx {
class IProcessLauncher;
}

namespace va {

// A value for the product server's forms and question address: EncodeQuery's
// rule, and the characters that would cut the value short or change it ("&",
// "=", "+") escaped as well, so every value reaches the server whole.
QString EncodeFormValue(const QString &value);
// Form body: each line's part after its first "=" encoded, lines joined by "&".
QByteArray FormBody(const QStringList &lines);

// Text of the server's percent-encoded elements: "+" is a space, "%%" a
// percent sign, "%XX" a byte; the bytes read as UTF-8. Empty optional for a
// malformed escape (a "%" not followed by two hexadecimal digits).
std::optional<QString> DecodeServerText(const QString &text);

// The product server's addresses, built from services.ini [product] server.
// With no address configured nothing is built and nothing may be sent.
class TProductServer
{
public:
    explicit TProductServer(const QString &baseAddress = QString());
    // Reads services.ini in the program folder.
    static TProductServer FromProgramFolder(const QString &folder);
    // Reads the given services.ini.
    static TProductServer FromServicesFile(const QString &file);

    bool IsConfigured() const { return !FBase.isEmpty(); }
    QString Base() const { return FBase; }
    QUrl Origin() const;

    QUrl FormAddress() const;   // /client/i.php, the login and message requests
    QUrl BannerAddress() const; // the login dialog's banner
    // The forum page; with a held login its address carries the login name and
    // the password, percent-encoded so that "&" or "#" reach the server whole.
    QString ForumAddress(const UserInfoRec &user) const;
    // A new forum question about the query, in the source and target languages.
    QString QuestionAddress(const QString &findKey, int sourceLcid, int targetLcid) const;
    QString HelpAddress() const;

private:
    QString FBase; // scheme://host[:port], no trailing slash
};

// One blocking form POST; the event loop keeps running while it waits.
struct THttpResult
{
    bool Ok = false;
    QString Error; // for the debug log; never holds the request body
    QString Body;  // decoded by the reply's charset, else UTF-8
};
THttpResult PostForm(const QUrl &address, const QByteArray &body, int timeoutMs = 30000);

// What the login reply says.
struct TLoginReply
{
    bool Accepted = false;
    std::int32_t UserID = 0;
    QString UserName; // decoded; empty when its escapes are malformed
    QString Image;
    std::int32_t RefreshTime = 10;    // at least 10
    std::int32_t RefreshAdTime = 300; // at least 300
};
// Any reply that cannot be read (bad XML, a missing element, a non-integer
// value) counts as a refused login.
TLoginReply ParseLoginReply(const QString &xml);

enum class TLoginResult
{
    Accepted,
    Refused, // the server said no, or its reply could not be read
    Failed,  // no answer: no server configured, no connection, an HTTP error
};

// TVornix.login: one login request; on success the application object's user
// record and refresh times are filled. error gets the transport failure.
TLoginResult Login(TVornix &app, const TProductServer &server, const QString &mail,
                   const QString &pwd, QString *error = nullptr);

// Starts the program folder's updater ("show" when asked by the user);
// update1, when present, replaces update first. False when nothing started.
bool StartUpdater(const QString &programFolder, bool show, vx::IProcessLauncher &launcher);

} // namespace va
