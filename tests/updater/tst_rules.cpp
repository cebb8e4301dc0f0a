// Version numbers, addresses and the signature file's form.
#include "ReleaseDescription.h"
#include "tests.h"
#include "uSignature.h"
#include "uSysConfig.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vx::update;

void VersionRulesTest::versionToNumber_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("number");
    // Parts weigh 1000000, 10000, 100 and 1, so 2.2.8 is 2*1000000 + 2*10000 + 8*100 = 2020800.
    QTest::newRow("three parts") << u"2.2.8"_s << qint64(2020800);
    QTest::newRow("part above 9") << u"2.2.10"_s << qint64(2021000);
    QTest::newRow("one part") << u"3"_s << qint64(3000000);
    // A part is not limited to two digits: 1.100 is 1000000 + 100*10000 = 2000000, the same as
    // 2.0.
    QTest::newRow("1.100 equals 2.0") << u"1.100"_s << qint64(2000000);
    QTest::newRow("2.0") << u"2.0"_s << qint64(2000000);
    // Only four parts count, so 1.2.3.4.5 gives 1000000 + 20000 + 300 + 4.
    QTest::newRow("fifth part ignored") << u"1.2.3.4.5"_s << qint64(1020304);
    QTest::newRow("not a number counts 0") << u"2.x.3"_s << qint64(2000300);
    QTest::newRow("empty") << QString() << qint64(0);
}

void VersionRulesTest::versionToNumber()
{
    QFETCH(QString, version);
    QFETCH(qint64, number);
    QCOMPARE(VersionToNumber(version), number);
}

void VersionRulesTest::joinUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::newRow("base ends in slash")
        << u"http://h/update/"_s << u"a.xml"_s << u"http://h/update/a.xml"_s;
    // Doubled slashes in the path collapse to one, while the slashes after the scheme stay.
    QTest::newRow("doubled slashes collapse")
        << u"http://h//update//Standard/"_s << u"a.xml"_s << u"http://h/update/Standard/a.xml"_s;
    QTest::newRow("https kept") << u"https://h:8443/u"_s << u"b"_s << u"https://h:8443/u/b"_s;
    QTest::newRow("info url shape")
        << u"http://h/update//Standard/UpdateInfo/"_s << u"UpdateFileInfo_Standard_2_2_9.xml"_s
        << u"http://h/update/Standard/UpdateInfo/UpdateFileInfo_Standard_2_2_9.xml"_s;
}

void VersionRulesTest::joinUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, name);
    QFETCH(QString, url);
    QCOMPARE(JoinUrl(base, name), url);
}

void VersionRulesTest::updateUrlHost_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    // Without a scheme, http is assumed, and /update/ is appended after the host in every
    // non-empty row.
    QTest::newRow("no scheme means http")
        << u"example.org:8080"_s << u"http://example.org:8080/update/"_s;
    QTest::newRow("https kept") << u"https://example.org"_s << u"https://example.org/update/"_s;
    QTest::newRow("trailing slash") << u"http://example.org/"_s << u"http://example.org/update/"_s;
    // No server configured gives an empty host, and the info URL is then not checked.
    QTest::newRow("none configured") << QString() << QString();
}

void VersionRulesTest::updateUrlHost()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    TUpdateSettings s;
    s.ProgramFolder = u"/nonexistent"_s;
    s.ProductServer = server;
    TSysConfig config(s);
    QCOMPARE(config.UpdateUrlHost(), host);
    // The info URL is the host, then the Standard edition folder, then a file name with the
    // version's dots turned into underscores.
    if (!host.isEmpty())
        QCOMPARE(config.GetUpdateInfoUrl(u"2.2.9"_s),
                 host + u"Standard/UpdateInfo/UpdateFileInfo_Standard_2_2_9.xml"_s);
}

namespace {

struct TKeys
{
    QByteArray Pub, Sec;
};

const TKeys &Keys()
{
    // The key pair is made once, on first use, and shared by every data row and by the checks in
    // signatureFileForms.
    static const TKeys keys = [] {
        TKeys k;
        GenerateKeyPair(&k.Pub, &k.Sec);
        return k;
    }();
    return keys;
}

} // namespace

void VersionRulesTest::signatureFileForms_data()
{
    QTest::addColumn<QByteArray>("sigFile");
    QTest::addColumn<bool>("valid");
    // One real detached signature over "message", Base64-encoded as a signature file holds it.
    const QByteArray sig = SignDetached("message", Keys().Sec).toBase64();
    QTest::newRow("one line") << sig << true;
    // Spaces and line breaks around the text are accepted, but a break inside it is not.
    QTest::newRow("white space around") << QByteArray(" \r\n" + sig + "\r\n\n") << true;
    QTest::newRow("split over two lines") << QByteArray(sig.left(40) + '\n' + sig.mid(40)) << false;
    // Swapping to the URL-safe characters leaves the file valid only when the signature had no +
    // or /, in which case nothing changed. So the URL-safe alphabet is not accepted.
    QTest::newRow("url-safe alphabet") << QByteArray(sig).replace('+', '-').replace('/', '_')
                                       << (!sig.contains('+') && !sig.contains('/'));
    // 40 characters decode to too few bytes for a signature.
    QTest::newRow("too short") << sig.left(40) << false;
    QTest::newRow("empty") << QByteArray() << false;
    // 64 hex characters, the shape of a SHA-256 digest, are not accepted as a signature.
    QTest::newRow("hex digest instead") << QByteArray(64, 'a') << false;
}

void VersionRulesTest::signatureFileForms()
{
    QFETCH(QByteArray, sigFile);
    QFETCH(bool, valid);
    const QByteArray decoded = DecodeSignature(sigFile);
    // An empty decode means the form was refused. A valid one must also verify, and must fail once
    // the message changes by one letter.
    QCOMPARE(!decoded.isEmpty() && VerifyDetached("message", decoded, Keys().Pub), valid);
    if (valid)
        QVERIFY(!VerifyDetached("messagE", decoded, Keys().Pub));
}
