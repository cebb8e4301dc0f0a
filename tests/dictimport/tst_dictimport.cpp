// Imports of StarDict, dictd, DSL and MDict files made here, into real
// dictionary files in a temporary folder: what is kept, the lookup keys, the
// safe HTML, and refusals that leave nothing behind.
#include "MakeFiles.h"
#include "TextFile.h"
#include "uDictBuilder.h"
#include "uDictImport.h"
#include "uDictLookup.h"
#include "uHtmlModel.h"
#include "uImportCore.h"
#include "uImportJob.h"
#include "uRecordingBrowser.h"
#include "uSafeHtml.h"
#include "uSysDict.h"
#include "uSysDictList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <zip.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// The four big-endian bytes of v, as the StarDict .idx and .syn files store numbers.
QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray Be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Image bytes stored as a resource and compared back after import.
const QByteArray kPng = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUl"
                                               "EQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

struct TStarEntry
{
    QString Word;
    QByteArray Data; // fields as stored
};

// A StarDict dictionary: base.ifo, base.idx, base.dict[.dz], base.syn.
void MakeStarDict(const QString &base, const QList<TStarEntry> &entries, bool bits64,
                  const QString &sequence, const QList<QPair<QString, quint32>> &syn, bool dz)
{
    // Each .idx record is the UTF-8 word, a NUL, the offset into .dict (8 bytes when bits64, else
    // 4) and the size. QVERIFY here returns only from this helper, so a failed write does not stop
    // the calling test at this point.
    QByteArray idx, dict;
    for (const TStarEntry &e : entries) {
        idx += e.Word.toUtf8() + '\0';
        idx += bits64 ? Be64(quint64(dict.size())) : Be32(quint32(dict.size()));
        idx += Be32(quint32(e.Data.size()));
        dict += e.Data;
    }
    QVERIFY(vx::WriteFileAtomic(base + u".idx"_s, idx));
    QVERIFY(vx::WriteFileAtomic(base + u".dict"_s, dict));
    if (dz)
        QVERIFY(mk::Dictzip(base + u".dict"_s));
    QByteArray synBytes;
    for (const auto &[w, i] : syn)
        synBytes += w.toUtf8() + '\0' + Be32(i);
    if (!syn.isEmpty())
        QVERIFY(vx::WriteFileAtomic(base + u".syn"_s, synBytes));
    // Every .ifo names the book "Star Test" with author "tests", which the stardict test checks.
    // idxoffsetbits, synwordcount and sametypesequence are added only when they apply.
    QString ifo = u"StarDict's dict ifo file\nversion="_s + (bits64 ? u"3.0.0"_s : u"2.4.2"_s) +
                  u"\nbookname=Star Test\nwordcount="_s + QString::number(entries.size()) +
                  u"\nidxfilesize="_s + QString::number(idx.size()) + u"\nauthor=tests\n"_s;
    if (bits64)
        ifo += u"idxoffsetbits=64\n"_s;
    if (!syn.isEmpty())
        ifo += u"synwordcount="_s + QString::number(syn.size()) + u'\n';
    if (!sequence.isEmpty())
        ifo += u"sametypesequence="_s + sequence + u'\n';
    QVERIFY(vx::WriteFileAtomic(base + u".ifo"_s, ifo.toUtf8()));
}

// Every file in the folder, hidden ones included.
QStringList FolderFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Keeps the list alive because Dict points at one of its items.
struct TOpened
{
    std::unique_ptr<TSysDictList> List;
    TSysDict *Dict = nullptr;
};

// The result of LoadDict is not checked here; callers test Dict before using it.
TOpened OpenFolder(const QString &folder)
{
    TOpened o;
    o.List = std::make_unique<TSysDictList>();
    o.List->LoadDict(folder);
    o.Dict = o.List->Items(0);
    return o;
}

// Targets of the entries the lookup layer finds for a query.
QStringList Find(const TSysDictList &list, const QString &query, int source = 1033,
                 int target = 2052)
{
    // No word-form data is passed, so only keys, folding and synonyms can match, never base forms.
    TDictLookup lookup(list, nullptr);
    QStringList out;
    for (const TWordInfo &w : lookup.Lookup(query, source, target).Entries)
        out.append(w.Target);
    return out;
}

// Imports one file into folder, with mdd as the resource file when given. Failures come back as
// thrown vdi::TImportError, which several tests catch.
vdi::TImportResult Import(vdi::TFormat format, const QString &path, const QString &folder,
                          const QString &mdd = QString())
{
    vdi::TImportOptions o;
    o.Folder = folder;
    o.Resources = mdd;
    return vdi::ImportDictionary(format, path, o);
}

} // namespace

class TestDictImport : public QObject
{
    Q_OBJECT
private slots:
    void stardict_data();
    void stardict();
    void dictd();
    void dsl_data();
    void dsl();
    void mdict_data();
    void mdict();
    void mdictLocked();
    void hostileMarkup_data();
    void hostileMarkup();
    void pageShowsRichEntrySafely();
    void badFiles_data();
    void badFiles();
    void cancelLeavesNothing();
    void jobImportsSeveralFiles();
};

void TestDictImport::stardict_data()
{
    QTest::addColumn<bool>("bits64");
    QTest::addColumn<bool>("dz");
    QTest::addColumn<QString>("sequence");
    QTest::newRow("2.4.2 plain, typed fields") << false << false << QString();
    QTest::newRow("3.0.0 64-bit, dictzip, typed fields") << true << true << QString();
    QTest::newRow("2.4.2 sametypesequence h") << false << true << u"h"_s;
}

// Imports a StarDict built three ways, with typed fields, 64-bit offsets with dictzip, and
// sametypesequence "h", then checks the metadata, the lookup by synonym and case, the link and
// image rewriting, and the stored resource.
void TestDictImport::stardict()
{
    QFETCH(bool, bits64);
    QFETCH(bool, dz);
    QFETCH(QString, sequence);
    QTemporaryDir dir;
    const QString base = dir.filePath(u"star"_s);
    QVERIFY(QDir().mkpath(dir.filePath(u"res"_s)));
    QVERIFY(vx::WriteFileAtomic(dir.filePath(u"res/pic.png"_s), kPng));
    const QByteArray rich =
        "<b>colour</b> <img src=\"pic.png\"> see <a href=\"bword://apple\">apple</a>";
    QList<TStarEntry> entries;
    // In typed data each field starts with a type letter ('t', 'm' or 'h') and ends with a NUL.
    // With sametypesequence "h" the data carries no type letters and every entry is HTML.
    if (sequence.isEmpty()) {
        entries = {{u"apple"_s, QByteArray("tˈæpl") + '\0' + "mfruit of the apple tree" + '\0'},
                   {u"color"_s, 'h' + rich + '\0'},
                   {u"zebra"_s, QByteArray("m") + "an animal" + '\0'}};
    } else {
        entries = {{u"apple"_s, "fruit"}, {u"color"_s, rich}, {u"zebra"_s, "an animal"}};
    }
    // Many synonyms would come from a real dictionary; two show the rule.
    MakeStarDict(base, entries, bits64, sequence, {{u"colour"_s, 1}, {u"Farbe"_s, 1}}, dz);
    const QString folder = dir.filePath(u"sysdict"_s);
    const vdi::TImportResult r = Import(vdi::TFormat::StarDict, base + u".ifo"_s, folder);
    QCOMPARE(r.Entries, 3);
    QCOMPARE(r.Title, u"Star Test"_s);
    QCOMPARE(r.File, folder + u"/Star Test.dat"_s);
    // The import leaves only the .dat, named after the bookname, and no temporary files.
    QCOMPARE(FolderFiles(folder), QStringList{u"Star Test.dat"_s});
    TOpened o = OpenFolder(folder);
    QVERIFY(o.Dict);
    QCOMPARE(o.Dict->Word1Language(), 1033);
    QCOMPARE(o.Dict->Word2Language(), 2052);
    QCOMPARE(o.Dict->Author(), u"tests"_s);
    // Synonyms and case folding find the entry.
    for (const QString &q : {u"colour"_s, u"Colour"_s, u"farbe"_s, u"COLOR"_s}) {
        const QStringList found = Find(*o.List, q);
        QVERIFY2(found.size() == 1, qPrintable(q));
        QVERIFY(found[0].contains(u"<b>colour</b>"_s));
        QVERIFY(found[0].contains(u"<img src=\"res:pic.png\">"_s));
        QVERIFY(found[0].contains(u"<a href=\"entry:apple\">apple</a>"_s));
    }
    QCOMPARE(o.Dict->Resource(u"pic.png"_s), kPng);
    const TWordList apple = o.Dict->FindWord(u"apple"_s, QString(), 1);
    QCOMPARE(apple.size(), 1);
    // Only with typed fields is apple text. Its 't' field is shown in brackets above the meaning.
    if (sequence.isEmpty()) {
        QVERIFY(!apple[0].Html); // text stays text
        QCOMPARE(apple[0].Target, u"[ˈæpl]\nfruit of the apple tree"_s);
    }
    QVERIFY(o.Dict->FindWord(u"color"_s, QString(), 1).value(0).Html);
}

// Each index line is the headword, a tab, the base64 offset, a tab and the base64 length.
// 00-database-short supplies the title and is not counted, and kluge shares kludge's text, so
// three definitions make two entries.
void TestDictImport::dictd()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(u"jargon"_s);
    const QList<QPair<QString, QByteArray>> defs = {
        {u"00-database-short"_s, "00-database-short\n     Jargon test\n"},
        {u"hack"_s, "hack\n   n. an appropriate application of ingenuity <not a tag>\n"},
        {u"kludge"_s, "kludge\n   n. a clumsy but working solution; also kluge\n"}};
    QByteArray dict, index;
    QList<QPair<qint64, qint64>> places;
    for (const auto &[w, d] : defs) {
        places.append({dict.size(), d.size()});
        dict += d;
    }
    for (qsizetype i = 0; i < defs.size(); ++i)
        index += defs[i].first.toUtf8() + '\t' + mk::Base64Number(places[i].first) + '\t' +
                 mk::Base64Number(places[i].second) + '\n';
    // A second headword sharing the definition of kludge.
    index += "kluge\t" + mk::Base64Number(places[2].first) + '\t' +
             mk::Base64Number(places[2].second) + '\n';
    QVERIFY(vx::WriteFileAtomic(base + u".index"_s, index));
    QVERIFY(vx::WriteFileAtomic(base + u".dict"_s, dict));
    QVERIFY(mk::Dictzip(base + u".dict"_s));
    const QString folder = dir.filePath(u"sysdict"_s);
    const vdi::TImportResult r = Import(vdi::TFormat::Dictd, base + u".index"_s, folder);
    QCOMPARE(r.Entries, 2);
    QCOMPARE(r.Title, u"Jargon test"_s);
    TOpened o = OpenFolder(folder);
    QVERIFY(o.Dict);
    const QStringList hack = Find(*o.List, u"Hack"_s);
    QCOMPARE(hack.size(), 1);
    // Angle brackets in dictd text stay literal because the entry is stored as text, not HTML.
    QVERIFY(hack[0].contains(u"<not a tag>"_s)); // plain text, escaped on the page
    QVERIFY(!o.Dict->FindWord(u"hack"_s, QString(), 1).value(0).Html);
    QCOMPARE(Find(*o.List, u"kluge"_s).size(), 1);
}

void TestDictImport::dsl_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("dz");
    QTest::newRow("UTF-16LE with BOM") << u"UTF-16LE"_s << false;
    QTest::newRow("UTF-8, dictzip") << u"UTF-8"_s << true;
}

// One DSL card with two headword lines, colo(u)r and hue, and a second card "tint{s}". The checks
// cover the optional (u) giving both spellings, ~ replaced by the headword, {{...}} comments
// dropped, \[ \] escapes, [ref] links, [s] image and sound resources from the zip, and [m1]
// margins.
void TestDictImport::dsl()
{
    QFETCH(QString, encoding);
    QFETCH(bool, dz);
    QTemporaryDir dir;
    const QString text =
        u"#NAME \"DSL 测试\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"Chinese\"\n\n"
        "colo(u)r\n"
        "hue\n"
        "\t[m1][b]1.[/b] [p]n.[/p] [trn]颜色[/trn] {{a comment}}[/m]\n"
        "\t[m2][ex]the ~ red[/ex] [c red]红[/c] \\[sic\\] see [ref]tint[/ref][/m]\n"
        "\t[s]pic.png[/s] [s]say.wav[/s]\n"
        "\n"
        "tint{s}\n"
        "\t[i]淡色[/i]\n"_s;
    QByteArray bytes;
    // The BOM FF FE followed by the QString's code units, which are little-endian on a
    // little-endian host.
    if (encoding == u"UTF-16LE"_s) {
        bytes = "\xFF\xFE";
        bytes += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    } else {
        bytes = text.toUtf8();
    }
    const QString dsl = dir.filePath(u"test.dsl"_s);
    QVERIFY(vx::WriteFileAtomic(dsl, bytes));
    if (dz)
        QVERIFY(mk::Dictzip(dsl));
    // Resources beside it.
    int err = 0;
    // Resources go in test.dsl.files.zip beside the .dsl. The buffer sources do not free their
    // data, which points at kPng and a string literal that outlive zip_close, where the archive is
    // written.
    zip_t *z = zip_open(QFile::encodeName(dir.filePath(u"test.dsl.files.zip"_s)).constData(),
                        ZIP_CREATE, &err);
    QVERIFY(z);
    zip_source_t *s = zip_source_buffer(z, kPng.constData(), zip_uint64_t(kPng.size()), 0);
    QVERIFY(zip_file_add(z, "pic.png", s, 0) >= 0);
    zip_source_t *w = zip_source_buffer(z, "RIFF", 4, 0);
    QVERIFY(zip_file_add(z, "say.wav", w, 0) >= 0);
    QCOMPARE(zip_close(z), 0);

    const QString folder = dir.filePath(u"sysdict"_s);
    // With dz the .dsl.dz that dictzip left is imported instead of the .dsl.
    const vdi::TImportResult r = Import(vdi::TFormat::Dsl, dz ? dsl + u".dz"_s : dsl, folder);
    QCOMPARE(r.Entries, 2);
    QCOMPARE(r.Title, u"DSL 测试"_s);
    QCOMPARE(r.Resources, 2);
    TOpened o = OpenFolder(folder);
    QVERIFY(o.Dict);
    QCOMPARE(o.Dict->Word2Language(), 2052);
    const QStringList colour = Find(*o.List, u"colour"_s);
    QCOMPARE(colour.size(), 1);
    const QString html = colour[0];
    QCOMPARE(Find(*o.List, u"color"_s), colour);
    QCOMPARE(Find(*o.List, u"hue"_s), colour);
    QVERIFY(html.contains(u"<b>1.</b>"_s));
    QVERIFY(html.contains(u"<i style=\"color: green\">n.</i>"_s));
    QVERIFY(html.contains(u"the color red"_s) || html.contains(u"the colour red"_s));
    QVERIFY(html.contains(u"<font color=\"red\">红</font>"_s));
    QVERIFY(html.contains(u"[sic]"_s));
    QVERIFY(!html.contains(u"comment"_s));
    QVERIFY(html.contains(u"<a href=\"entry:tint\">tint</a>"_s));
    QVERIFY(html.contains(u"<img src=\"res:pic.png\">"_s));
    QVERIFY(html.contains(u"<a href=\"sound:say.wav\">"_s));
    QVERIFY(html.contains(u"margin-left: 2em"_s));
    // {s} is shown but not part of the headword.
    QCOMPARE(Find(*o.List, u"tint"_s).size(), 1);
}

void TestDictImport::mdict_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("encrypted");
    QTest::newRow("2.0 zlib") << u"2.0"_s << 2 << 0;
    QTest::newRow("2.0 LZO, encrypted index") << u"2.0"_s << 1 << 2;
    QTest::newRow("1.2 LZO") << u"1.2"_s << 1 << 0;
    QTest::newRow("1.2 plain") << u"1.2"_s << 0 << 0;
}

// Four MDict variants. apples and pomme are @@@LINK redirects, so only apple and pear count as
// entries. The .mdd uses backslash paths and holds one file no entry uses, so two resources are
// imported.
void TestDictImport::mdict()
{
    QFETCH(QString, version);
    QFETCH(int, compression);
    QFETCH(int, encrypted);
    QTemporaryDir dir;
    mk::TMdictFile file;
    file.Version = version;
    file.Compression = compression;
    file.Encrypted = encrypted;
    file.Title = u"牛津测试"_s;
    file.Entries = {{u"apple"_s,
                     "<div class=\"def\"><b>apple</b> 苹果 <img src=\"/images/a.png\" "
                     "onerror=\"alert(1)\"> <a href=\"sound://apple.mp3\">say</a> "
                     "<a href=\"entry://pear\">pear</a> <a href=\"http://evil.example/\">x</a>"
                     "<link rel=\"stylesheet\" href=\"oald.css\"></div>"},
                    {u"apples"_s, "@@@LINK=apple\r\n"},
                    {u"pear"_s, "<i>梨</i>"},
                    {u"pomme"_s, "@@@LINK=apples"}};
    QVERIFY(vx::WriteFileAtomic(dir.filePath(u"oald.mdx"_s), mk::MakeMdict(file)));
    mk::TMdictFile res;
    res.Version = version;
    res.Compression = compression;
    res.Mdd = true;
    res.Entries = {
        {u"\\images\\a.png"_s, kPng}, {u"\\apple.mp3"_s, "ID3"}, {u"\\unused.png"_s, kPng}};
    QVERIFY(vx::WriteFileAtomic(dir.filePath(u"oald.mdd"_s), mk::MakeMdict(res)));

    // The fuzz target's seeds: mdx|||mdd.
    const QString corpus = qEnvironmentVariable("VORN_FUZZ_CORPUS");
    // Seeds are written only when VORN_FUZZ_CORPUS is set, and the result of the write is not
    // checked.
    if (!corpus.isEmpty())
        vx::WriteFileAtomic(corpus + u"/seed-"_s + QString::fromLatin1(QTest::currentDataTag()),
                            mk::MakeMdict(file) + "|||" + mk::MakeMdict(res));
    const QString folder = dir.filePath(u"sysdict"_s);
    const vdi::TImportResult r = Import(vdi::TFormat::Mdict, dir.filePath(u"oald.mdx"_s), folder);
    QCOMPARE(r.Entries, 2);
    QCOMPARE(r.Title, u"牛津测试"_s);
    QCOMPARE(r.Resources, 2); // only what the entries use
    TOpened o = OpenFolder(folder);
    QVERIFY(o.Dict);
    const QStringList apple = Find(*o.List, u"apple"_s);
    QCOMPARE(apple.size(), 1);
    // Redirects, followed through two hops.
    QCOMPARE(Find(*o.List, u"apples"_s), apple);
    QCOMPARE(Find(*o.List, u"pomme"_s), apple);
    QCOMPARE(apple[0], u"<div class=\"def\"><b>apple</b> 苹果 <img src=\"res:images/a.png\"> "
                       "<a href=\"sound:apple.mp3\">say</a> <a href=\"entry:pear\">pear</a> "
                       "<a>x</a></div>"_s);
    QCOMPARE(o.Dict->Resource(u"images/a.png"_s), kPng);
    QCOMPARE(o.Dict->Resource(u"apple.mp3"_s), QByteArray("ID3"));
}

// Encrypted bit 0 marks the keyword header as needing registration. The import must throw a
// message naming the file and "registered user", and create nothing in the folder.
void TestDictImport::mdictLocked()
{
    QTemporaryDir dir;
    mk::TMdictFile file;
    file.Encrypted = 1;
    file.Entries = {{u"a"_s, "b"}};
    QVERIFY(vx::WriteFileAtomic(dir.filePath(u"locked.mdx"_s), mk::MakeMdict(file)));
    const QString folder = dir.filePath(u"sysdict"_s);
    try {
        Import(vdi::TFormat::Mdict, dir.filePath(u"locked.mdx"_s), folder);
        QFAIL("a registration-locked file was imported");
    } catch (const vdi::TImportError &e) {
        QVERIFY(e.Message().contains(u"locked.mdx"_s));
        QVERIFY(e.Message().contains(u"registered user"_s));
    }
    QCOMPARE(FolderFiles(folder), QStringList());
}

void TestDictImport::hostileMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("kept");
    QTest::newRow("script") << u"a<script>alert(1)</script>b"_s << u"ab"_s;
    QTest::newRow("event attribute")
        << u"<b onclick=\"x()\" onmouseover=y>t</b>"_s << u"<b>t</b>"_s;
    QTest::newRow("javascript link") << u"<a href=\"javascript:alert(1)\">t</a>"_s << u"<a>t</a>"_s;
    QTest::newRow("remote image") << u"<img src=\"http://evil.example/x.png\">t"_s << u"t"_s;
    QTest::newRow("data image") << u"<img src=\"data:image/png;base64,AAAA\">t"_s << u"t"_s;
    QTest::newRow("style with url")
        << u"<span style=\"color: red; background-image: url(http://e/x)\">t</span>"_s
        << u"<span style=\"color: red\">t</span>"_s;
    QTest::newRow("style expression")
        << u"<p style=\"color: expression(alert(1))\">t</p>"_s << u"<p>t</p>"_s;
    QTest::newRow("iframe, object, form")
        << u"<iframe src=\"x\">i</iframe><object data=x>o</object><form action=x>f</form>"_s
        << u"f"_s;
    QTest::newRow("svg onload") << u"<svg onload=\"alert(1)\"><circle/></svg>t"_s << u"t"_s;
    QTest::newRow("meta refresh") << u"<meta http-equiv=refresh content=\"0;url=http://e\">t"_s
                                  << u"t"_s;
    // Unbalanced tags are closed and reopened, so "y" stays italic without escaping the <b>.
    QTest::newRow("broken nesting") << u"<b><i>x</b>y"_s << u"<b><i>x</i></b><i>y</i>"_s;
    QTest::newRow("text stays text") << u"1 < 2 & \"q\""_s << u"1 &lt; 2 &amp; &quot;q&quot;"_s;
    QTest::newRow("font colour kept") << u"<font color=\"#ff0000\" size=\"2\">r</font>"_s
                                      << u"<font color=\"#ff0000\" size=\"2\">r</font>"_s;
    // The single-quoted value contains the double quotes, so the whole colour attribute is dropped
    // rather than split into an onclick.
    QTest::newRow("attribute breakout")
        << u"<font color='red\" onclick=\"x'>r</font>"_s << u"<font>r</font>"_s;
}

// Sanitize is given callbacks that map entry links and resource names to the page's URLs. Each
// row's hostile input must come out exactly as `kept`.
void TestDictImport::hostileMarkup()
{
    QFETCH(QString, html);
    QFETCH(QString, kept);
    // The stored forms map as the page maps them; nothing else passes.
    const vsh::TSafeHtmlOptions o = vsh::StoredFormOptions(
        [](const QString &w) -> QString { return u"vorn:#appcall&active=search&key="_s + w; },
        nullptr,
        [](const QString &n) -> QString { return u"vornpage://app/?dictres=d&name="_s + n; });
    QCOMPARE(vsh::Sanitize(html, o), kept);
}

// A dictionary file written by anyone may carry hostile HTML in a rich
// entry: the page makes it safe again and maps the stored forms.
void TestDictImport::pageShowsRichEntrySafely()
{
    // TDictBuilder writes a rich entry, including a script and remote links, straight into a .dat.
    // The page built from it must strip those and map res:, entry: and sound: to its own URLs.
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"sysdict"_s);
    {
        // Scoped so Finish completes and the builder is gone before the folder is opened.
        vdi::TDictBuilder b(folder);
        vdi::TDictMeta meta;
        meta.Title = u"Rich"_s;
        meta.Format = u"test"_s;
        b.Begin(meta);
        b.AddResource(u"p.png"_s, kPng);
        b.AddEntry(u"word"_s,
                   u"<b>bold</b><img src=\"res:p.png\"><a href=\"entry:other%20word\">o</a>"
                   "<a href=\"sound:s.wav\">s</a><script>alert(1)</script>"
                   "<img src=\"x\" onerror=\"alert(2)\"><a href=\"http://evil.example/\">e</a>"_s,
                   true);
        b.Finish();
    }
    TOpened o = OpenFolder(folder);
    QVERIFY(o.Dict);
    const TWordList hits = o.List->FindWord(u"word"_s, QString(), 1033, 2052);
    QCOMPARE(hits.size(), 1);
    QVERIFY(hits[0].Html);
    // The shipped dictionary templates, in a folder of the test (the page is written beside them).
    const QString appPath = dir.filePath(u"app/"_s);
    QVERIFY(QDir().mkpath(appPath + u"model/dict"_s));
    const QString templates = qEnvironmentVariable("VORN_SOURCE_DIR") + u"/data/model/dict/"_s;
    for (const QString &f : QDir(templates).entryList(QDir::Files))
        QVERIFY(QFile::copy(templates + f, appPath + u"model/dict/"_s + f));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etDict, appPath);
    TEngineInfo engine;
    engine.EngineCode = u"Rich"_s;
    engine.EngineName = u"Rich"_s;
    engine.EngineType = TEngineType::etDict;
    model.Clear();
    model.Add(hits, engine);
    model.Show();
    const QString page = THTMLModel::JoinLines(model.HtmlCode());
    QVERIFY(page.contains(u"<b>bold</b>"_s));
    // Inside attributes the page escapes & as &amp;, and the resource URL carries the engine code
    // Rich.
    QVERIFY(page.contains(u"<img src=\"vornpage://app/?dictres=Rich&amp;name=p.png\">"_s));
    QVERIFY(page.contains(u"href=\"vorn:#appcall&amp;active=search&amp;key=other%20word\""_s));
    QVERIFY(
        page.contains(u"href=\"vorn:#appcall&amp;active=sound&amp;dict=Rich&amp;name=s.wav\""_s));
    QVERIFY(!page.contains(u"alert"_s));
    QVERIFY(!page.contains(u"evil.example"_s));
    QVERIFY(!page.contains(u"onerror"_s));
    // The sound link reaches the player.
    QString played;
    model.SetPlaySound([&](const QString &d, const QString &n) { played = d + u'/' + n; });
    // A sound appcall must be handled, returning true, and must pass the dictionary and file name
    // to the SetPlaySound callback.
    QVERIFY(model.WBBeforeNavigate2(u"vorn:#appcall&active=sound&dict=Rich&name=s.wav"_s));
    QCOMPARE(played, u"Rich/s.wav"_s);
}

void TestDictImport::badFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::newRow("stardict truncated .dict") << u"star-truncated"_s << u"past the end"_s;
    QTest::newRow("stardict idx offset overflow") << u"star-offset"_s << u"past the end"_s;
    QTest::newRow("stardict invalid UTF-8") << u"star-utf8"_s << u"not valid UTF-8"_s;
    QTest::newRow("stardict .idx.gz bomb") << u"star-bomb"_s << u"decompression bomb"_s;
    QTest::newRow("dictd bad base64") << u"dictd-b64"_s << u"bad base64"_s;
    QTest::newRow("dsl invalid UTF-16") << u"dsl-utf16"_s << u"not valid UTF-16LE"_s;
    QTest::newRow("mdict truncated") << u"mdx-truncated"_s << u"past the end"_s;
    QTest::newRow("mdict block bomb") << u"mdx-bomb"_s << u"refused"_s;
    QTest::newRow("mdict block lies about its size") << u"mdx-lie"_s << u"bomb"_s;
}

// Each kind spoils one file. The import must throw a message naming the fault and the file (base
// name "bad"), and leave mine.dat as the folder's only file, so no partial .dat remains.
void TestDictImport::badFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString base = dir.filePath(u"bad"_s);
    QString path;
    vdi::TFormat format = vdi::TFormat::StarDict;
    const QList<TStarEntry> good = {{u"a"_s, "mone"}, {u"b"_s, "mtwo"}};
    if (kind.startsWith(u"star"_s)) {
        path = base + u".ifo"_s;
        if (kind == u"star-utf8"_s) {
            MakeStarDict(base, {{u"a"_s, "mone"}, {u"b"_s, "m\xff\xfe"}}, false, {}, {}, false);
        } else {
            MakeStarDict(base, good, false, {}, {}, false);
        }
        if (kind == u"star-truncated"_s) {
            QFile f(base + u".dict"_s);
            // Cutting .dict to 5 bytes leaves b's record (offset 4, size 4, ending at 8) past the
            // end.
            QVERIFY(f.resize(5));
        } else if (kind == u"star-offset"_s) {
            // b claims offset 0xFFFFFFF0 with size 0x20; the sum needs 33 bits and would wrap to
            // 16 in 32-bit arithmetic.
            QByteArray idx = "a" + QByteArray(1, '\0') + Be32(0) + Be32(4) + "b" +
                             QByteArray(1, '\0') + Be32(0xFFFFFFF0u) + Be32(0x20);
            QVERIFY(vx::WriteFileAtomic(base + u".idx"_s, idx));
        } else if (kind == u"star-bomb"_s) {
            // 300 MB of zeros in a few hundred kilobytes.
            QFile::remove(base + u".idx"_s);
            QByteArray gz;
            z_stream zs{};
            // Window bits 31 (15 + 16) make zlib write a gzip wrapper, as .idx.gz needs; 300
            // chunks of 1 MiB of zeros go in.
            QVERIFY(deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) == Z_OK);
            const QByteArray zeros(1 << 20, '\0');
            QByteArray buf(1 << 16, '\0');
            for (int i = 0; i < 300; ++i) {
                zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
                zs.avail_in = uInt(zeros.size());
                do {
                    zs.next_out = reinterpret_cast<Bytef *>(buf.data());
                    zs.avail_out = uInt(buf.size());
                    deflate(&zs, i == 299 ? Z_FINISH : Z_NO_FLUSH);
                    gz.append(buf.constData(), buf.size() - zs.avail_out);
                } while (zs.avail_out == 0);
            }
            deflateEnd(&zs);
            QVERIFY(vx::WriteFileAtomic(base + u".idx.gz"_s, gz));
            // The .ifo is rewritten without idxfilesize, so only the .idx.gz describes the index.
            QVERIFY(vx::WriteFileAtomic(base + u".ifo"_s,
                                        "StarDict's dict ifo file\nversion=2.4.2\nbookname=b\n"
                                        "wordcount=2\n"));
        }
    } else if (kind == u"dictd-b64"_s) {
        format = vdi::TFormat::Dictd;
        path = base + u".index"_s;
        // "*!" is not base64 in dictd's alphabet, so b's length cannot be read.
        QVERIFY(vx::WriteFileAtomic(path, "a\tA\tB\nb\tA\t*!\n"));
        QVERIFY(vx::WriteFileAtomic(base + u".dict"_s, "xx"));
    } else if (kind == u"dsl-utf16"_s) {
        format = vdi::TFormat::Dsl;
        path = base + u".dsl"_s;
        const QString text = u"#NAME \"x\"\n\nword\n\tdef\n"_s;
        QByteArray bytes = "\xFF\xFE";
        bytes += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        // The bytes 00 D8 are 0xD800 little-endian, followed by 'A' rather than a low surrogate.
        bytes += QByteArray("\x00\xD8\x41\x00", 4); // a lone high surrogate
        QVERIFY(vx::WriteFileAtomic(path, bytes));
    } else {
        format = vdi::TFormat::Mdict;
        path = base + u".mdx"_s;
        mk::TMdictFile file;
        file.Entries = {{u"a"_s, "one"}, {u"b"_s, "two"}};
        QByteArray bytes = mk::MakeMdict(file);
        if (kind == u"mdx-truncated"_s) {
            // Chopping 10 bytes cuts into the last record block.
            bytes.chop(10);
        } else if (kind == u"mdx-bomb"_s) {
            // A record block that claims 1 TB expanded.
            file.RecordIndexExpanded = qint64(1) << 40;
            bytes = mk::MakeMdict(file);
        } else if (kind == u"mdx-lie"_s) {
            // 10 MB of zeros whose index says 14 bytes.
            file.Entries = {{u"a"_s, QByteArray(10 << 20, 'z')}};
            file.RecordIndexExpanded = 14;
            bytes = mk::MakeMdict(file);
        }
        QVERIFY(vx::WriteFileAtomic(path, bytes));
    }
    const QString folder = dir.filePath(u"sysdict"_s);
    QVERIFY(QDir().mkpath(folder));
    // A file of the user's own, to show that a refusal touches nothing else in the folder.
    QVERIFY(vx::WriteFileAtomic(folder + u"/mine.dat"_s, "kept as it was"));
    try {
        Import(format, path, folder);
        QFAIL("a bad file was imported");
    } catch (const vdi::TImportError &e) {
        QVERIFY2(e.Message().contains(fault), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(u"bad"_s), qPrintable(e.Message())); // names the file
    }
    QCOMPARE(FolderFiles(folder), QStringList{u"mine.dat"_s});
}

// Progress sets the cancel flag on its first call, so the import must stop before all 3000
// entries, throw TImportCancelled and leave no file behind.
void TestDictImport::cancelLeavesNothing()
{
    QTemporaryDir dir;
    QList<TStarEntry> entries;
    // Zero-padded names, such as w00042, keep the headwords in order.
    for (int i = 0; i < 3000; ++i)
        entries.append({u"w%1"_s.arg(i, 5, 10, QChar(u'0')), "mtext"});
    MakeStarDict(dir.filePath(u"big"_s), entries, false, {}, {}, false);
    std::atomic_bool cancel{false};
    vdi::TImportOptions o;
    o.Folder = dir.filePath(u"sysdict"_s);
    o.Cancel = &cancel;
    qint64 seen = 0;
    o.Progress = [&](qint64 n) {
        seen = n;
        cancel = true;
    };
    QVERIFY_THROWS_EXCEPTION(
        vdi::TImportCancelled,
        vdi::ImportDictionary(vdi::TFormat::StarDict, dir.filePath(u"big.ifo"_s), o));
    QVERIFY(seen > 0 && seen < 3000);
    QCOMPARE(FolderFiles(o.Folder), QStringList());
}

// The window's job: files one after another on a thread, each result or
// error kept, the good ones imported whatever the others do.
void TestDictImport::jobImportsSeveralFiles()
{
    // broken.mdx and notes.txt must fail and one.ifo must import. The errors are kept in file
    // order, and the summary lists them after two heading lines.
    QTemporaryDir dir;
    MakeStarDict(dir.filePath(u"one"_s), {{u"a"_s, "mone"}}, false, {}, {}, false);
    QVERIFY(vx::WriteFileAtomic(dir.filePath(u"broken.mdx"_s), "not an mdict file at all"));
    QVERIFY(vx::WriteFileAtomic(dir.filePath(u"notes.txt"_s), "x"));
    const QString folder = dir.filePath(u"sysdict"_s);
    vdi::TImportJob job(
        {dir.filePath(u"broken.mdx"_s), dir.filePath(u"notes.txt"_s), dir.filePath(u"one.ifo"_s)},
        folder);
    // The spy is attached before Start, so a Finished emitted early is not missed.
    QSignalSpy finished(&job, &vdi::TImportJob::Finished);
    job.Start();
    // Waits up to 30 s for the thread to finish.
    QVERIFY(finished.wait(30000));
    QCOMPARE(job.Results.size(), 1);
    QCOMPARE(job.Results[0].Entries, 1);
    QCOMPARE(job.Errors.size(), 2);
    QVERIFY(job.Errors[0].startsWith(dir.filePath(u"broken.mdx"_s)));
    QVERIFY(!job.Cancelled);
    QCOMPARE(FolderFiles(folder), QStringList{u"Star Test.dat"_s});
    // The message names the count and every file that failed.
    const QStringList summary = job.Summary().split(u'\n');
    // Four lines: the imported count, the heading for failures, then one line per error, equal to
    // job.Errors.
    QCOMPARE(summary.size(), 4);
    QCOMPARE(summary[0], u"已导入 1 部词典，共 1 条词条。"_s);
    QCOMPARE(summary[1], u"以下文件未能导入："_s);
    QCOMPARE(summary.mid(2), job.Errors);
}

// Runs the import tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDictImport)
#include "tst_dictimport.moc"
