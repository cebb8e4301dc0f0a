// The shared-dictionary digest in the desktop's secret store: a real Secret
// Service (gnome-keyring on a private session bus) keeps it across runs and
// takes over a digest an older setup.ini held; with no store reachable the
// digest stays in memory only and never reaches a file.
#include "IniFile.h"
#include "uKeychainStore.h"
#include "uLog.h"
#include "uUnit.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

const QString kDigest = u"0123456789abcdef0123456789abcdef"_s;
const QString kOtherDigest = u"fedcba9876543210fedcba9876543210"_s;

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A program folder whose setup.ini still carries a digest in the clear.
void WriteOldSetup(const QString &folder)
{
    WriteFile(folder + u"/setup.ini"_s,
              "[webdict]\r\nServerURL=http://127.0.0.1:9/t\r\nLoginName=li\r\nPassword=" +
                  kDigest.toLatin1() + "\r\nActive=1\r\n");
}

// True when any file under folder contains the text.
bool AnyFileHolds(const QString &folder, const QByteArray &text)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeEntryLifecycle();
    void digestMovesFromSetupIntoStore();
    void noStoreKeepsDigestForSessionOnly();
    void hungStoreHoldsUpNothing();

private:
    bool StartSecretService();
    bool FWithStore = false;
    QTemporaryDir FHome;
    QProcess FBus;
    QProcess FKeyring;
};

bool TestSecrets::StartSecretService()
{
    // A private session bus without service activation: nothing of the
    // machine's own session is touched and no other keyring daemon is started.
    const QString config = FHome.filePath(u"bus.conf"_s);
    WriteFile(config,
              "<busconfig><type>session</type><listen>unix:tmpdir=" + FHome.path().toUtf8() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    FBus.start(u"dbus-daemon"_s,
               {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    if (!FBus.waitForStarted() || !FBus.waitForReadyRead(10000))
        return false;
    const QByteArray address = FBus.readLine().trimmed();
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromLatin1(address));
    env.insert(u"HOME"_s, FHome.path());
    env.insert(u"XDG_DATA_HOME"_s, FHome.filePath(u"data"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, FHome.path());
    FKeyring.setProcessEnvironment(env);
    // --unlock reads the login keyring's password from stdin (and creates it).
    FKeyring.start(u"gnome-keyring-daemon"_s,
                   {u"--foreground"_s, u"--replace"_s, u"--components=secrets"_s, u"--unlock"_s});
    if (!FKeyring.waitForStarted())
        return false;
    FKeyring.write("test-keyring-password");
    FKeyring.closeWriteChannel();

    // The service and its default collection appear shortly after the start.
    // The store is used only once they are there: the secret library keeps a
    // failure met during the service's start for the rest of the process.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(address), u"probe"_s);
    for (int i = 0; i < 100; ++i) {
        QDBusInterface service(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                               u"org.freedesktop.Secret.Service"_s, bus);
        const QDBusReply<QDBusObjectPath> alias = service.call(u"ReadAlias"_s, u"default"_s);
        if (alias.isValid() && alias.value().path() != u"/"_s)
            return true;
        QTest::qWait(100);
    }
    qWarning("the Secret Service did not come up: %s", FKeyring.readAllStandardError().constData());
    return false;
}

void TestSecrets::initTestCase()
{
    FWithStore = qEnvironmentVariable("VORN_SECRET_MODE") != u"none"_s;
    QVERIFY(FHome.isValid());
    SetLogFolder(FHome.path());
    if (FWithStore)
        QVERIFY2(StartSecretService(), "dbus-daemon and gnome-keyring-daemon must start");
}

void TestSecrets::cleanupTestCase()
{
    SetSecretStore(nullptr);
    for (QProcess *p : {&FKeyring, &FBus}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
}

void TestSecrets::storeEntryLifecycle()
{
    TKeychainStore store(u"Vornilex test"_s);
    const QString key = u"webdict@/entry/test/"_s;
    if (!FWithStore) {
        QVERIFY(!store.Read(key).has_value());
        QVERIFY(!store.Write(key, kDigest));
        QVERIFY(!store.LastError().isEmpty());
        return;
    }
    QCOMPARE(store.Read(key), std::optional<QString>(QString()));
    QVERIFY2(store.Write(key, kDigest), qPrintable(store.LastError()));
    QCOMPARE(store.Read(key), std::optional<QString>(kDigest));
    QVERIFY(store.Write(key, kOtherDigest)); // overwrites
    QCOMPARE(store.Read(key), std::optional<QString>(kOtherDigest));
    QVERIFY(store.Remove(key));
    QCOMPARE(store.Read(key), std::optional<QString>(QString()));
    QVERIFY(store.Remove(key)); // already gone
}

void TestSecrets::digestMovesFromSetupIntoStore()
{
    if (!FWithStore)
        QSKIP("needs the Secret Service");
    TKeychainStore store(u"Vornilex test"_s);
    SetSecretStore(&store);
    QTemporaryDir folder;
    WriteOldSetup(folder.path());
    {
        TVornix app(folder.path());
        QTRY_VERIFY(app.SecretStoreAnswered());
        QCOMPARE(app.WebDictInfo.Password, kDigest);
        QVERIFY(!app.WebDictPasswordStored());
    } // the save moves it
    const vx::TIniFile ini(folder.filePath(u"setup.ini"_s));
    QCOMPARE(ini.ReadString(u"webdict"_s, u"Password"_s, u"?"_s), QString());
    QVERIFY(!AnyFileHolds(folder.path(), kDigest.toLatin1()));
    {
        TVornix app(folder.path());
        QTRY_VERIFY(app.SecretStoreAnswered());
        QCOMPARE(app.WebDictInfo.Password, kDigest);
        QVERIFY(app.WebDictPasswordStored());
        // A new digest from the options dialog goes to the store at once.
        app.WebDictInfo.Password = kOtherDigest;
        QVERIFY(!app.WebDictPasswordStored());
        QVERIFY(app.StoreWebDictPassword());
        QVERIFY(app.WebDictPasswordStored());
        QCOMPARE(store.Read(app.WebDictSecretKey()), std::optional<QString>(kOtherDigest));
    }
    TVornix app(folder.path());
    QTRY_VERIFY(app.SecretStoreAnswered());
    QCOMPARE(app.WebDictInfo.Password, kOtherDigest);
    QVERIFY(!AnyFileHolds(folder.path(), kOtherDigest.toLatin1()));
    SetSecretStore(nullptr);
}

void TestSecrets::noStoreKeepsDigestForSessionOnly()
{
    if (FWithStore)
        QSKIP("runs without a Secret Service (test_secrets_nostore)");
    TKeychainStore store(u"Vornilex test"_s);
    SetSecretStore(&store);
    QTemporaryDir folder;
    WriteOldSetup(folder.path());
    {
        TVornix app(folder.path());
        QTRY_VERIFY(app.SecretStoreAnswered());
        QCOMPARE(app.WebDictInfo.Password, kDigest); // usable in this session
        app.WebDictInfo.Password = kOtherDigest;
        QVERIFY(!app.StoreWebDictPassword());
        QVERIFY(!app.WebDictPasswordStored());
        QCOMPARE(app.WebDictInfo.Password, kOtherDigest);
    }
    // Neither the old nor the new digest is written anywhere in the clear.
    QVERIFY(!AnyFileHolds(folder.path(), kDigest.toLatin1()));
    QVERIFY(!AnyFileHolds(folder.path(), kOtherDigest.toLatin1()));
    TVornix app(folder.path());
    QTRY_VERIFY(app.SecretStoreAnswered());
    QCOMPARE(app.WebDictInfo.Password, QString());
    QCOMPARE(app.WebDictInfo.ServerURL, u"http://127.0.0.1:9/t"_s);
    SetSecretStore(nullptr);
}

void TestSecrets::hungStoreHoldsUpNothing()
{
    if (!FWithStore)
        QSKIP("needs the Secret Service");
    TKeychainStore store(u"Vornilex test"_s);
    SetSecretStore(&store);
    QTemporaryDir folder;
    WriteOldSetup(folder.path());
    {
        TVornix app(folder.path());
        QTRY_VERIFY(app.SecretStoreAnswered());
    } // the digest is in the store now

    // A store that takes the question and never answers (stopped until resumed).
    QVERIFY(::kill(pid_t(FKeyring.processId()), SIGSTOP) == 0);
    auto resume = qScopeGuard([this] { ::kill(pid_t(FKeyring.processId()), SIGCONT); });
    {
        QElapsedTimer started;
        started.start();
        TVornix app(folder.path());
        qInfo("start with a hung store took %lld ms", started.elapsed());
        // The start did not wait: the answer is still out, the lookup's digest
        // is what the file had (nothing), and nothing waits for it.
        QVERIFY(!app.SecretStoreAnswered());
        QCOMPARE(app.WebDictInfo.Password, QString());
        // Once the store wakes up its answer still arrives.
        QVERIFY(::kill(pid_t(FKeyring.processId()), SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(app.SecretStoreAnswered(), 30000);
        QCOMPARE(app.WebDictInfo.Password, kDigest);
    }

    // At the exit the program lowers its patience; the save must not hang.
    QVERIFY(::kill(pid_t(FKeyring.processId()), SIGSTOP) == 0);
    {
        auto app = std::make_unique<TVornix>(folder.path());
        app->WebDictInfo.Password = kOtherDigest; // a new digest to save
        store.TimeoutMs = 2000;
        QElapsedTimer ending;
        ending.start();
        app.reset(); // writes setup.ini and asks the stopped store to keep the digest
        qInfo("exit with a hung store took %lld ms", ending.elapsed());
        QVERIFY(!store.LastError().isEmpty()); // it gave up on the store
    }
    QVERIFY(!AnyFileHolds(folder.path(), kOtherDigest.toLatin1()));
    const vx::TIniFile ini(folder.filePath(u"setup.ini"_s));
    QCOMPARE(ini.ReadString(u"webdict"_s, u"LoginName"_s, QString()), u"li"_s);
    QVERIFY(::kill(pid_t(FKeyring.processId()), SIGCONT) == 0);
    resume.dismiss();
    store.TimeoutMs = 20000;
    SetSecretStore(nullptr);
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"
