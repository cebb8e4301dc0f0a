// The whole program imports a StarDict dictionary through 选项 › 本地词典 ›
// 导入词典…, its file dialog and progress dialog, then answers a lookup from
// it with the rich entry made safe on the dictionary page.
#include "IntakeWorld.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vx::e2e;

namespace {

// A small StarDict: one rich entry with a synonym, one plain entry.
void MakeStarDict(const QString &base)
{
    // The first entry mixes allowed markup with a script and an onerror attribute that the
    // finished page must not keep; the leading letter of each data block is its StarDict type.
    const QList<QPair<QByteArray, QByteArray>> entries = {
        {"quokka", "h<b>短尾矮袋鼠</b> a small marsupial<script>document.title='pwned'</script>"
                   "<img src=\"x\" onerror=\"document.title='pwned'\">"},
        {"wombat", "m袋熊"}};
    QByteArray idx, dict;
    // Each index record is the word, a NUL and two big-endian 32-bit numbers, the data's offset in
    // .dict and its length, so quokka gets offset 0 and wombat's offset equals the byte length of
    // quokka's data.
    for (const auto &[word, data] : entries) {
        char be[8];
        qToBigEndian(quint32(dict.size()), be);
        qToBigEndian(quint32(data.size()), be + 4);
        idx += word + '\0' + QByteArray(be, 8);
        dict += data;
    }
    // The synonym record's big-endian 32-bit number is an index into the index entries; 0 points
    // at quokka, so a lookup of "quokkas" reaches the rich entry.
    char syn[4];
    qToBigEndian(quint32(0), syn);
    WriteBytes(base + u".idx"_s, idx);
    WriteBytes(base + u".dict"_s, dict);
    WriteBytes(base + u".syn"_s, "quokkas" + QByteArray(1, '\0') + QByteArray(syn, 4));
    // idxfilesize must equal the bytes written to .idx, and wordcount and synwordcount match the
    // two entries and one synonym written above.
    WriteBytes(base + u".ifo"_s, "StarDict's dict ifo file\nversion=2.4.2\nbookname=E2E 袋鼠词典\n"
                                 "wordcount=2\nsynwordcount=1\nidxfilesize=" +
                                     QByteArray::number(idx.size()) + "\n");
}

} // namespace

class TestE2eDictImport : public QObject
{
    Q_OBJECT
private slots:
    void importThroughDialogThenLookUp();
};

void TestE2eDictImport::importThroughDialogThenLookUp()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    // An empty engine list is set up, so the lookup below does not depend on online engines.
    QVERIFY2(w.Services({}, &why), qPrintable(why));
    const QString source = w.Tmp.filePath(u"source"_s);
    QVERIFY(QDir().mkpath(source));
    // The four files share this base path; only the .ifo is named in the file dialog.
    MakeStarDict(source + u"/kanga"_s);
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    const QString dialog = w.OpenOptions(window);
    QVERIFY2(!dialog.isEmpty(), "the options dialog did not open");
    w.ClickIn(dialog, 75, 25); // 本地词典
    w.Xdo({u"key"_s, u"alt+i"_s});
    const QString files = w.WaitWindow(
        [&] {
            return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"选择要导入的词典文件"_s})
                .split(u'\n', Qt::SkipEmptyParts);
        },
        20000);
    QVERIFY2(!files.isEmpty(), "the file dialog did not open");
    // The file dialog takes a typed path, and Return accepts it.
    w.Xdo({u"type"_s, u"--delay"_s, u"20"_s, source + u"/kanga.ifo"_s});
    w.Xdo({u"key"_s, u"Return"_s});
    // The message with the count ends the import.
    const QString message = w.WaitWindow(
        [&] {
            return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^提示$"_s})
                .split(u'\n', Qt::SkipEmptyParts);
        },
        30000);
    QVERIFY2(!message.isEmpty(), "no message after the import");
    // The imported dictionary is stored under the bookname from the .ifo.
    QVERIFY(QFile::exists(w.ProgFile(u"sysdict/E2E 袋鼠词典.dat"_s)));
    // No .part file may remain in sysdict once the import has finished.
    QCOMPARE(
        QDir(w.ProgFile(u"sysdict"_s)).entryList(QDir::Files | QDir::Hidden).filter(u".part"_s),
        QStringList());
    // Activates the window so the key reaches it, then waits up to ten seconds for no visible
    // window with the title to remain, and returns false if one is still shown.
    const auto closeWith = [&](const QString &win, const QString &title, const QString &key) {
        w.Xdo({u"windowactivate"_s, u"--sync"_s, win});
        w.Xdo({u"key"_s, key});
        return w.WaitFor(
            [&] {
                return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, title}).isEmpty();
            },
            10000);
    };
    QVERIFY2(closeWith(message, u"^提示$"_s, u"Return"_s), "the message stays open");
    QVERIFY2(closeWith(dialog, u"^选项$"_s, u"Escape"_s), "the options dialog stays open");

    // The synonym finds the rich entry; the page holds it made safe.
    w.TypeQuery(window, u"quokkas"_s);
    // On a timeout the log tail shows what the lookup did.
    QVERIFY2(w.WaitFor([&] { return w.Read(u"index.htm"_s).contains(u"短尾矮袋鼠"_s); }, 30000),
             qPrintable(w.Read(u"debug_log.txt"_s).right(3000)));
    const QString page = w.Read(u"index.htm"_s);
    QVERIFY(page.contains(u"<b>短尾矮袋鼠</b>"_s));
    // Neither the script nor the onerror handler may reach the page.
    QVERIFY(!page.contains(u"pwned"_s));
    QVERIFY(!page.contains(u"onerror"_s));
    // The program must still be running after the import and the lookup.
    QCOMPARE(w.Vorn.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestE2eDictImport)
#include "tst_e2e_dictimport.moc"
