// The account without a window, against a loopback fake product server that
// records every request: login and its replies, the message poll and the msg
// folder, the secret store's hand-over, the addresses, the updater's launch,
// and silence when no server is configured.
#include "FakeService.h"
#include "IniFile.h"
#include "MemorySecretStore.h"
#include "ProcessLauncher.h"
#include "TextRules.h"
#include "uAccount.h"
#include "uMsg.h"
#include "uPasswordKeeper.h"
#include "uSecretStore.h"
#include "uUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using vx::test::TFakeReply;
using vx::test::TFakeService;

namespace {

TFakeReply xmlReply(const QByteArray &body, int status = 200)
{
    TFakeReply r;
    r.status = status;
    r.contentType = "text/xml; charset=utf-8";
    r.body = body;
    return r;
}

// A program folder with its own setup.ini.
struct TFolder
{
    QTemporaryDir Dir;
    QString Path() const { return Dir.path() + u'/'; }
    void Write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(Path() + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Read(const QString &name) const
    {
        QFile f(Path() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QByteArray msg(const QByteArray &id, const QByteArray &title, const QByteArray &note,
               const QByteArray &sendtime = "2026-12-01 08:30:00")
{
    return "<msg><id>" + id + "</id><fromid>1</fromid><fromname>admin</fromname><title>" + title +
           "</title><note>" + note + "</note><sendtime>" + sendtime + "</sendtime></msg>";
}

} // namespace

class TestAccount : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void serverTextDecoding_data();
    void serverTextDecoding();
    void loginReplies_data();
    void loginReplies();
    void loginTransportFailureKeepsUser();
    void passwordKeeper_data();
    void passwordKeeper();
    void messageReplies();
    void pollAgainstServer();
    void storeKeepsIndexAcrossRestartAndDeletion();
    void storeIgnoresKnownIdsAndHostileTexts();
    void damagedIndexIsSetAside_data();
    void damagedIndexIsSetAside();
    void forumAddress();
    void questionAddress_data();
    void questionAddress();
    void nothingGoesOutWithoutServer();
    void updaterLaunch();

private:
    std::unique_ptr<TFakeService> FFake;
};

void TestAccount::init()
{
    FFake = std::make_unique<TFakeService>();
    QVERIFY(FFake->Listen());
}

void TestAccount::serverTextDecoding_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("out");
    QTest::newRow("utf8 and plus") << u"%E5%BC%A0+san"_s << true << u"张 san"_s;
    QTest::newRow("double percent") << u"100%%"_s << true << u"100%"_s;
    QTest::newRow("lower-case hex") << u"%e4%bd%a0"_s << true << u"你"_s;
    QTest::newRow("cut escape") << u"abc%4"_s << false << QString();
    QTest::newRow("not hex") << u"%zz1"_s << false << QString();
}

void TestAccount::serverTextDecoding()
{
    QFETCH(QString, in);
    QFETCH(bool, ok);
    QFETCH(QString, out);
    const auto decoded = va::DecodeServerText(in);
    QCOMPARE(decoded.has_value(), ok);
    if (ok)
        QCOMPARE(*decoded, out);
}

void TestAccount::loginReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("userId");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<int>("mt");
    QTest::addColumn<int>("adt");
    const int ok = int(va::TLoginResult::Accepted), no = int(va::TLoginResult::Refused);
    QTest::newRow("accepted, bounds raised")
        << QByteArray("<login><s>42</s><un>%E5%BC%A0+san</un><img>a.png</img><mt>5</mt>"
                      "<adt>60</adt></login>")
        << ok << 42 << u"张 san"_s << 10 << 300;
    QTest::newRow("accepted, bounds kept")
        << QByteArray("<login><s>7</s><un>bob</un><img/><mt>20</mt><adt>600</adt></login>") << ok
        << 7 << u"bob"_s << 20 << 600;
    QTest::newRow("malformed name still logs in")
        << QByteArray("<login><s>9</s><un>abc%4</un><img/><mt>20</mt><adt>600</adt></login>") << ok
        << 9 << QString() << 20 << 600;
    QTest::newRow("refused 0") << QByteArray("<login><s>0</s></login>") << no << 5 << u"old"_s << 0
                               << 0;
    QTest::newRow("refused negative")
        << QByteArray("<login><s>-3</s></login>") << no << 5 << u"old"_s << 0 << 0;
    QTest::newRow("s not a number")
        << QByteArray("<login><s>x</s><un>a</un><img/><mt>20</mt><adt>600</adt></login>") << no << 5
        << u"old"_s << 0 << 0;
    QTest::newRow("no mt") << QByteArray("<login><s>8</s><un>a</un><img/><adt>600</adt></login>")
                           << no << 5 << u"old"_s << 0 << 0;
    QTest::newRow("not XML") << QByteArray("<html>oops") << no << 5 << u"old"_s << 0 << 0;
}

void TestAccount::loginReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    QFETCH(int, userId);
    QFETCH(QString, userName);
    QFETCH(int, mt);
    QFETCH(int, adt);
    TFolder folder;
    TVornix app(folder.Path());
    UserInfoRec before;
    before.UserID = 5;
    before.UserName = u"old"_s;
    before.Mail = u"old@example.com"_s;
    before.Pwd = u"oldpw"_s;
    before.Image = u"old.png"_s;
    app.SetUser(before);
    FFake->AddRoute(u"/client/i.php"_s, xmlReply(reply));
    const va::TProductServer server(FFake->BaseUrl());

    const auto r = va::Login(app, server, u"张三@example.com"_s, u"p&w=d+1 %"_s);
    QCOMPARE(int(r), result);

    // One form POST; every value reaches the server whole.
    QCOMPARE(FFake->Requests().size(), 1);
    const auto req = FFake->Requests().at(0);
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, u"/client/i.php"_s);
    QCOMPARE(req.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(req.body, QByteArray("active=login&mail=%E5%BC%A0%E4%B8%89@example.com"
                                  "&pwd=p%26w%3Dd%2B1%20%25"));
    const QUrlQuery form(QString::fromLatin1(req.body));
    QCOMPARE(form.queryItemValue(u"pwd"_s, QUrl::FullyDecoded), u"p&w=d+1 %"_s);

    const UserInfoRec &u = app.User();
    QCOMPARE(u.UserID, userId);
    QCOMPARE(u.UserName, userName);
    if (result == int(va::TLoginResult::Accepted)) {
        QVERIFY(u.HaveLogin);
        QCOMPARE(u.Mail, u"张三@example.com"_s);
        QCOMPARE(u.Pwd, u"p&w=d+1 %"_s);
        QCOMPARE(app.RefreshServerMsgTime(), mt);
        QCOMPARE(app.RefreshServerAdTime(), adt);
    } else {
        QVERIFY(!u.HaveLogin);
        QCOMPARE(u.Mail, before.Mail);
        QCOMPARE(u.Pwd, before.Pwd);
        QCOMPARE(u.Image, before.Image);
    }
}

void TestAccount::loginTransportFailureKeepsUser()
{
    TFolder folder;
    TVornix app(folder.Path());
    FFake->AddRoute(u"/client/i.php"_s,
                    xmlReply("<login><s>1</s><un>a</un><img/><mt>20</mt><adt>600</adt></login>"));
    const va::TProductServer server(FFake->BaseUrl());
    QCOMPARE(va::Login(app, server, u"a"_s, u"b"_s), va::TLoginResult::Accepted);

    // A server error and a cut connection are failures, not refusals, and
    // the held login stays as it was.
    for (const TFakeReply &bad : {xmlReply("<login><s>0</s></login>", 500), [] {
                                      TFakeReply cut = xmlReply("<login><s>0</s></login>");
                                      cut.cutAfter = 3;
                                      return cut;
                                  }()}) {
        FFake->AddRoute(u"/client/i.php"_s, bad);
        QString error;
        QCOMPARE(va::Login(app, server, u"x"_s, u"y"_s, &error), va::TLoginResult::Failed);
        QVERIFY(!error.isEmpty());
        QVERIFY(app.User().HaveLogin);
        QCOMPARE(app.User().Mail, u"a"_s);
    }
}

void TestAccount::passwordKeeper_data()
{
    QTest::addColumn<bool>("legacy"); // setup.ini holds an old hex password
    QTest::addColumn<bool>("storeDown");
    QTest::addColumn<QString>("pwdAtStart");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<QString>("inStore");
    QTest::newRow("old password moves into the store")
        << true << false << u"密 码&1"_s << true << u"密 码&1"_s;
    QTest::newRow("old password without a store: this run only")
        << true << true << u"密 码&1"_s << false << QString();
    QTest::newRow("password read from the store")
        << false << false << u"from-store"_s << true << u"from-store"_s;
    QTest::newRow("store down at start") << false << true << QString() << false << u"from-store"_s;
}

void TestAccount::passwordKeeper()
{
    QFETCH(bool, legacy);
    QFETCH(bool, storeDown);
    QFETCH(QString, pwdAtStart);
    QFETCH(bool, persistent);
    QFETCH(QString, inStore);
    TFolder folder;
    folder.Write(u"setup.ini"_s,
                 "[setup]\r\nsavepassword=1\r\nmail=me@example.com\r\npassword=" +
                     (legacy ? vx::EncodeHexText(u"密 码&1"_s).toLatin1() : QByteArray()) + "\r\n");
    fx::TMemorySecretStore store;
    {
        TVornix app(folder.Path());
        va::TPasswordKeeper keeper(app, &store);
        if (!legacy)
            store.Values[keeper.Key()] = u"from-store"_s;
        store.Down = storeDown;
        keeper.Restore();
        QTRY_VERIFY(keeper.Answered());
        QCOMPARE(app.User().Pwd, pwdAtStart);
        QCOMPARE(keeper.Persistent(), persistent);
        store.Down = false;
        QCOMPARE(store.Values.value(keeper.Key()), inStore);
    }
    // Whatever happened, setup.ini holds no password afterwards.
    const vx::TIniFile ini(folder.Path() + u"setup.ini"_s);
    QCOMPARE(ini.ReadString(u"setup"_s, u"password"_s, u"x"_s), QString());
    QCOMPARE(ini.ReadString(u"setup"_s, u"mail"_s, QString()), u"me@example.com"_s);
    QVERIFY(!folder.Read(u"setup.ini"_s).contains(vx::EncodeHexText(u"密 码&1"_s).toLatin1()));

    // Forgetting: a login without "remember" takes the password out of the store.
    TVornix again(folder.Path());
    va::TPasswordKeeper keeper(again, &store);
    store.Values[keeper.Key()] = u"x"_s;
    keeper.Remember(false);
    QVERIFY(!store.Values.contains(keeper.Key()));
    // A desktop without any store: nothing kept beyond this run, and it says so.
    va::TPasswordKeeper none(again, nullptr);
    none.Restore();
    none.Remember(true);
    QVERIFY(!none.Persistent());
}

void TestAccount::messageReplies()
{
    va::TMsgList list;
    QString error;
    // Two messages in reply order; one unreadable item is left out.
    const QByteArray reply = "<msglist>" +
                             msg("11", "%E4%BD%A0%E5%A5%BD+a=b", "%3Cb%3Ehi%3C%2Fb%3E") +
                             msg("x", "bad", "bad") + msg("12", "second", "n", "not a time") +
                             msg("13", "cut%4", "n") + "</msglist>";
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(list.ParseReply(QString::fromUtf8(reply), &error), 2);
    QVERIFY(!error.isEmpty());
    QCOMPARE(list.Item(0)->id, 11);
    QCOMPARE(list.Item(0)->fromid, 1);
    QCOMPARE(list.Item(0)->title, u"你好 a=b"_s);
    QCOMPARE(list.Item(0)->note, u"<b>hi</b>"_s);
    QCOMPARE(list.Item(0)->sendtime, QDateTime(QDate(2026, 12, 1), QTime(8, 30)));
    QCOMPARE(list.Item(1)->id, 12);
    QVERIFY(list.Item(1)->sendtime >= before); // a time that does not parse is the poll's
    QVERIFY(!list.Item(2));
    QVERIFY(!list.Item(-1));

    // No messages, a broken reply and a wrong root give none, and empty the list.
    for (const QString &bad : {u"<msglist/>"_s, u"<msglist><msg>"_s, QString(), u"<login/>"_s}) {
        QCOMPARE(list.ParseReply(bad), 0);
        QCOMPARE(list.count(), 0);
    }
}

void TestAccount::pollAgainstServer()
{
    FFake->AddRoute(u"/client/i.php"_s, xmlReply("<msglist>" + msg("5", "t", "n") + "</msglist>"),
                    QString(), "active=getmsglist");
    const va::TProductServer server(FFake->BaseUrl() + u"/"_s);
    va::TMsgList list;
    QCOMPARE(list.getmsglist(server, 42, nullptr), 1);
    QCOMPARE(FFake->Requests().at(0).body, QByteArray("active=getmsglist&userid=42&msgstate=0"));

    // A failing server gives no messages and an error, and the next poll works.
    FFake->AddRoute(u"/client/i.php"_s, xmlReply("", 500));
    QString error;
    QCOMPARE(list.getmsglist(server, 42, &error), 0);
    QVERIFY(!error.isEmpty());
    FFake->ClearRoutes();
    FFake->AddRoute(u"/client/i.php"_s, xmlReply("<msglist>" + msg("6", "t", "n") + "</msglist>"));
    QCOMPARE(list.getmsglist(server, 42, nullptr), 1);
}

void TestAccount::storeKeepsIndexAcrossRestartAndDeletion()
{
    TFolder folder;
    folder.Write(u"msginfo.htm"_s, "<h1>%s</h1><p>%s</p><div>%s</div>");
    const QString model = folder.Path() + u"msginfo.htm"_s;
    va::TMsgList list;
    QCOMPARE(list.ParseReply(QString::fromUtf8("<msglist>" + msg("1", "one", "n1") +
                                               msg("2", "two", "n2") + msg("3", "three", "n3") +
                                               "</msglist>")),
             3);
    {
        va::TMsgStore store(folder.Path(), model);
        QCOMPARE(store.Add(list), (QList<std::int32_t>{1, 2, 3}));
    }
    va::TMsgStore store(folder.Path(), model);
    QCOMPARE(store.Entries().size(), 3);
    QCOMPARE(store.Entries().at(2).Title, u"three"_s);
    QCOMPARE(folder.Read(u"msg/msg.ini"_s),
             QByteArray("msg_1=one\r\nmsg_2=two\r\nmsg_3=three\r\n"));
    QVERIFY(QFile::exists(store.PagePath(2)));

    store.Remove({2});
    QVERIFY(!QFile::exists(folder.Path() + u"msg/msg_2.htm"_s));
    QVERIFY(QFile::exists(store.PagePath(1)) && QFile::exists(store.PagePath(3)));
    {
        va::TMsgStore reopened(folder.Path(), model);
        QCOMPARE(reopened.Entries().size(), 2);
        QCOMPARE(reopened.Entries().at(0).Id, 1);
        QCOMPARE(reopened.Entries().at(1).Id, 3);
    }
    store.RemoveAll();
    va::TMsgStore empty(folder.Path(), model);
    QVERIFY(empty.Entries().isEmpty());
    QVERIFY(QFile::exists(folder.Path() + u"msg/msg.ini"_s));
    QCOMPARE(QDir(folder.Path() + u"msg"_s).entryList(QDir::Files), QStringList{u"msg.ini"_s});
}

void TestAccount::damagedIndexIsSetAside_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("zeros after a line")
        << QByteArray("msg_1=one\r\n") + QByteArray(64, '\0') << true;
    QTest::newRow("not utf-8") << QByteArray("msg_1=caf\xE9\r\n") << true;
    QTest::newRow("utf-8 with a bom and a replacement character")
        << QByteArray("\xEF\xBB\xBFmsg_1=\xEF\xBF\xBD\r\n") << false;
}

void TestAccount::damagedIndexIsSetAside()
{
    QFETCH(QByteArray, index);
    QFETCH(bool, damaged);
    TFolder folder;
    folder.Write(u"msginfo.htm"_s, "<h1>%s</h1><p>%s</p><div>%s</div>");
    QDir(folder.Path()).mkpath(u"msg"_s);
    folder.Write(u"msg/msg.ini"_s, index);
    va::TMsgStore store(folder.Path(), folder.Path() + u"msginfo.htm"_s);
    QCOMPARE(store.Entries().size(), damaged ? 0 : 1);
    QCOMPARE(folder.Read(u"msg/msg.ini.bad"_s), damaged ? index : QByteArray());
    va::TMsgList list;
    QCOMPARE(list.ParseReply(QString::fromUtf8("<msglist>" + msg("2", "two", "n2") + "</msglist>")),
             1);
    store.Add(list);
    // The new index is written whole; the kept copy is left alone.
    QCOMPARE(folder.Read(u"msg/msg.ini"_s).endsWith("msg_2=two\r\n"), true);
    QCOMPARE(folder.Read(u"msg/msg.ini.bad"_s), damaged ? index : QByteArray());
}

void TestAccount::storeIgnoresKnownIdsAndHostileTexts()
{
    TFolder folder;
    folder.Write(u"msginfo.htm"_s, "<h1>%s</h1><p>%s</p><div>%s</div><i>%s</i> 100%%");
    va::TMsgStore store(folder.Path(), folder.Path() + u"msginfo.htm"_s);
    va::TMsgList list;
    // A title that looks like a path, holds markup, "=" and a line break; a
    // note with "%s" of its own.
    list.ParseReply(
        QString::fromUtf8("<msglist>" +
                          msg("7", "..%2F..%2Fevil%0A%3Cb%3Ea%3Db%3C%2Fb%3E",
                              "%3Cp%3E50%25+%25s+off%3C%2Fp%3E", "2026-12-01 00:00:00") +
                          "</msglist>"));
    QCOMPARE(store.Add(list).size(), 1);
    // Sent again: listed once, and not new.
    QCOMPARE(store.Add(list).size(), 0);
    QCOMPARE(store.Entries().size(), 1);
    QCOMPARE(store.Entries().at(0).Title, u"../../evil <b>a=b</b>"_s);
    QCOMPARE(QDir(folder.Path() + u"msg"_s).entryList(QDir::Files),
             (QStringList{u"msg.ini"_s, u"msg_7.htm"_s}));
    QVERIFY(!QFile::exists(folder.Path() + u"evil"_s));

    const QByteArray page = folder.Read(u"msg/msg_7.htm"_s);
    QVERIFY(page.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(page.mid(3));
    const QString date = QLocale::system().toString(QDate(2026, 12, 1), QLocale::ShortFormat);
    QCOMPARE(text, u"<h1>../../evil\n&lt;b&gt;a=b&lt;/b&gt;</h1><p>"_s + date +
                       u"</p><div><p>50% %s off</p></div><i></i> 100%"_s);
    // The index line keeps its one line and its whole title.
    va::TMsgStore reopened(folder.Path(), folder.Path() + u"msginfo.htm"_s);
    QCOMPARE(reopened.Entries().at(0).Title, u"../../evil <b>a=b</b>"_s);
}

void TestAccount::forumAddress()
{
    const va::TProductServer server(u"https://forum.example.org:8443/"_s);
    QVERIFY(server.IsConfigured());
    UserInfoRec user;
    user.Mail = u"me@example.com"_s;
    user.Pwd = u"a&b#c d=e"_s;
    QCOMPARE(server.ForumAddress(user),
             u"https://forum.example.org:8443/client/i.php?active=bbs2010"_s);
    user.HaveLogin = true;
    const QString address = server.ForumAddress(user);
    QCOMPARE(address, u"https://forum.example.org:8443/client/i.php?active=bbs2010"
                      u"&mail=me%40example.com&pwd=a%26b%23c%20d%3De"_s);
    const QUrl url(address, QUrl::StrictMode);
    QVERIFY(url.isValid());
    QCOMPARE(url.fragment(), QString());
    QCOMPARE(QUrlQuery(url).queryItemValue(u"pwd"_s, QUrl::FullyDecoded), u"a&b#c d=e"_s);
    QCOMPARE(server.HelpAddress(), u"https://forum.example.org:8443/vornix/help/"_s);
}

void TestAccount::questionAddress_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("query");
    QTest::newRow("Chinese to English")
        << u"你好"_s << 2052 << 1033
        << u"title=%E6%B1%82%E5%8A%A9:%E4%BD%A0%E5%A5%BD&jifen=10"
           u"&slge=%E7%AE%80%E4%BD%93%E4%B8%AD%E6%96%87&alge=%E8%8B%B1%E8%AF%AD"
           u"&note=%E6%B1%82%E5%8A%A9%E4%BB%A5%E4%B8%8B%E5%86%85%E5%AE%B9%E5%A6%82%E4%BD%95"
           u"%E7%BF%BB%E8%AF%91:%3Cbr%3E%E4%BD%A0%E5%A5%BD"_s;
    QTest::newRow("space, ampersand, equals; unknown language")
        << u"a b&c=d"_s << 1033 << 4242
        << u"title=%E6%B1%82%E5%8A%A9:a%20b%26c%3Dd&jifen=10&slge=%E8%8B%B1%E8%AF%AD"
           u"&alge=%E5%85%B6%E4%BB%96%E8%AF%AD%E7%A7%8D"
           u"&note=%E6%B1%82%E5%8A%A9%E4%BB%A5%E4%B8%8B%E5%86%85%E5%AE%B9%E5%A6%82%E4%BD%95"
           u"%E7%BF%BB%E8%AF%91:%3Cbr%3Ea%20b%26c%3Dd"_s;
}

void TestAccount::questionAddress()
{
    QFETCH(QString, key);
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QString, query);
    const va::TProductServer server(u"http://product.example.org"_s);
    const QString address = server.QuestionAddress(key, source, target);
    QCOMPARE(address, u"http://product.example.org/question/newquestion.php?"_s + query);
    QCOMPARE(QUrlQuery(QUrl(address)).queryItemValue(u"title"_s, QUrl::FullyDecoded),
             u"求助:"_s + key);
}

void TestAccount::nothingGoesOutWithoutServer()
{
    TFolder folder;
    folder.Write(u"services.ini"_s, "[product]\r\nserver=\r\n");
    for (const va::TProductServer &server :
         {va::TProductServer::FromProgramFolder(folder.Path()), va::TProductServer(u"ftp://x"_s),
          va::TProductServer(u"not an address"_s)}) {
        QVERIFY(!server.IsConfigured());
        UserInfoRec user;
        user.HaveLogin = true;
        QVERIFY(server.ForumAddress(user).isEmpty());
        QVERIFY(server.QuestionAddress(u"a"_s, 2052, 1033).isEmpty());
        QVERIFY(server.HelpAddress().isEmpty());
        TVornix app(folder.Path());
        QCOMPARE(va::Login(app, server, u"a"_s, u"b"_s), va::TLoginResult::Failed);
        va::TMsgList list;
        QCOMPARE(list.getmsglist(server, 1, nullptr), 0);
    }
    QVERIFY(FFake->Requests().isEmpty());
    folder.Write(u"services.ini"_s, "[product]\r\nserver=" + FFake->BaseUrl().toUtf8() + "\r\n");
    QVERIFY(va::TProductServer::FromProgramFolder(folder.Path()).IsConfigured());
}

void TestAccount::updaterLaunch()
{
    TFolder folder;
    vx::TRecordingLauncher launcher;
    QVERIFY(!va::StartUpdater(folder.Path(), false, launcher));
    QVERIFY(launcher.Starts.isEmpty());

    folder.Write(u"update"_s, "old");
    folder.Write(u"update1"_s, "new");
    QVERIFY(va::StartUpdater(folder.Path(), false, launcher));
    QCOMPARE(folder.Read(u"update"_s), QByteArray("new"));
    QVERIFY(!QFile::exists(folder.Path() + u"update1"_s));
    QVERIFY(va::StartUpdater(folder.Path(), true, launcher));
    QCOMPARE(launcher.Starts.size(), 2);
    QCOMPARE(launcher.Starts.at(0).Program, folder.Path() + u"update"_s);
    QCOMPARE(launcher.Starts.at(0).Arguments, QStringList());
    QCOMPARE(launcher.Starts.at(1).Arguments, QStringList{u"show"_s});
    QCOMPARE(folder.Read(u"update"_s), QByteArray("new"));
}

QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
