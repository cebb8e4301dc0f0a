// What the program's own scheme may read: files of the program folder only.
#include "uSchemePath.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSchemePath : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void resolve_data();
    void resolve();
    void userFolders_data();
    void userFolders();

private:
    QTemporaryDir FTmp;
    QString FProg; // canonical program folder, ends with '/'
};

static void Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

void TestSchemePath::initTestCase()
{
    QVERIFY(FTmp.isValid());
    const QString root = QFileInfo(FTmp.path()).canonicalFilePath();
    Touch(root + u"/prog/ui/index.htm"_s);
    Touch(root + u"/prog/model/dict/style.css"_s);
    Touch(root + u"/prog/appe/pinyin/index.html"_s);
    Touch(root + u"/secret.txt"_s);
    Touch(root + u"/prog-other/file.txt"_s); // shares the folder's name as a prefix
    QVERIFY(QFile::link(root + u"/secret.txt"_s, root + u"/prog/link-out.txt"_s));
    QVERIFY(QFile::link(root + u"/prog/ui/index.htm"_s, root + u"/prog/link-in.htm"_s));
    // The installed layout's user folders: generated pages and messages.
    Touch(root + u"/cache/appe/index.html"_s);
    Touch(root + u"/data/msg/msg_7.htm"_s);
    QDir().mkpath(root + u"/cache/ui"_s);
    QVERIFY(QFile::link(root + u"/secret.txt"_s, root + u"/cache/ui/index.htm"_s));
    FProg = vw::CanonicalFolder(root + u"/prog"_s);
    QVERIFY(FProg.endsWith(u"/prog/"_s));
}

void TestSchemePath::resolve_data()
{
    QTest::addColumn<QString>("path");   // relative to the temporary folder
    QTest::addColumn<QString>("served"); // relative to the program folder; empty = refused
    QTest::newRow("home page") << u"prog/ui/index.htm"_s << u"ui/index.htm"_s;
    QTest::newRow("template asset") << u"prog/model/dict/style.css"_s << u"model/dict/style.css"_s;
    QTest::newRow("backslash link")
        << u"prog/appe\\pinyin\\index.html"_s << u"appe/pinyin/index.html"_s;
    QTest::newRow("dot-dot out") << u"prog/ui/../../secret.txt"_s << QString();
    QTest::newRow("backslash dot-dot out") << u"prog\\..\\secret.txt"_s << QString();
    QTest::newRow("outside") << u"secret.txt"_s << QString();
    QTest::newRow("prefix-sharing sibling") << u"prog-other/file.txt"_s << QString();
    QTest::newRow("link pointing out") << u"prog/link-out.txt"_s << QString();
    QTest::newRow("link pointing in") << u"prog/link-in.htm"_s << u"ui/index.htm"_s;
    QTest::newRow("folder itself") << u"prog/ui"_s << QString();
    QTest::newRow("missing") << u"prog/ui/none.htm"_s << QString();
}

void TestSchemePath::resolve()
{
    QFETCH(QString, path);
    QFETCH(QString, served);
    const QString root = QFileInfo(FTmp.path()).canonicalFilePath();
    const QString got = vw::ResolveSchemePath(FProg, root + u'/' + path);
    QCOMPARE(got, served.isEmpty() ? QString() : FProg + served);
}

// A cache overlay shadows the program folder's file (the toolbox page the
// program writes there), the data folder serves its own files, and neither
// lets a link or ".." out.
void TestSchemePath::userFolders_data()
{
    QTest::addColumn<QString>("path");   // relative to the temporary folder
    QTest::addColumn<QString>("served"); // relative to the temporary folder; empty = refused
    QTest::newRow("overlay shadows") << u"prog/appe/index.html"_s << u"cache/appe/index.html"_s;
    QTest::newRow("program file without overlay")
        << u"prog/appe/pinyin/index.html"_s << u"prog/appe/pinyin/index.html"_s;
    QTest::newRow("overlay link out falls back")
        << u"prog/ui/index.htm"_s << u"prog/ui/index.htm"_s;
    QTest::newRow("extra folder's own file") << u"data/msg/msg_7.htm"_s << u"data/msg/msg_7.htm"_s;
    QTest::newRow("extra dot-dot out") << u"data/msg/../../secret.txt"_s << QString();
    QTest::newRow("cache itself not served directly") << u"cache/appe/index.html"_s << QString();
}

void TestSchemePath::userFolders()
{
    QFETCH(QString, path);
    QFETCH(QString, served);
    const QString root = QFileInfo(FTmp.path()).canonicalFilePath() + u'/';
    const QString got = vw::ResolveSchemePath(FProg, {vw::CanonicalFolder(root + u"cache"_s)},
                                              {vw::CanonicalFolder(root + u"data"_s)}, root + path);
    QCOMPARE(got, served.isEmpty() ? QString() : root + served);
}

QTEST_GUILESS_MAIN(TestSchemePath)
#include "tst_schemepath.moc"
