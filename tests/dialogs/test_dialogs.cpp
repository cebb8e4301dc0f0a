// The word editor against real dictionary files, the site editor's rule and
// its append, the options dialog's read and write-back of the application
// object (engine flags, limits, autorun entry, shared dictionary), its
// connection test, and the hotkey values of its controls.
#include "AddEnginefrm.h"
#include "AddWordfrm.h"
#include "IniFile.h"
#include "MemorySecretStore.h"
#include "Optionfrm.h"
#include "PasswordDigest.h"
#include "ProcessLauncher.h"
#include "TextFile.h"
#include "WorkerCommand.h"
#include "uAddEngine.h"
#include "uAddWord.h"
#include "uDialogMessage.h"
#include "uLog.h"
#include "uOnlineKeys.h"
#include "uOnlineServicesPage.h"
#include "uRegistry.h"
#include "uSecretStore.h"
#include "uSysDict.h"
#include "uSysDictList.h"
#include "uUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// An English-Chinese dictionary file, open for writing.
std::unique_ptr<TSysDict> NewDict(const QString &file, int lang1 = 1033, int lang2 = 2052)
{
    // A creation failure only produces a warning. The dictionary is still loaded, and the test's
    // own checks fail later instead.
    QString error;
    if (!TSysDict::CreateDictFile(file, u"测试词典"_s, u"me"_s, u"test"_s, lang1, lang2, &error))
        qWarning("create failed: %s", qPrintable(error));
    auto dict = std::make_unique<TSysDict>();
    dict->LoadDict(file);
    return dict;
}

// "word1|word2|nature|trade" for every entry found by word1.
QStringList Entries(TSysDict &dict, const QString &word1)
{
    // Each hit is joined into one "|"-separated string, so a whole entry can be compared in a
    // single QCOMPARE.
    QStringList out;
    for (const TWordInfo &w : dict.FindWord(word1, QString(), 1))
        out << w.Source + u'|' + w.Target + u'|' + w.Nature + u'|' + w.Trade;
    return out;
}

TEngineInfo Engine(const QString &code, const QString &name, TEngineType type, bool active,
                   int max = 10, int sl = 0, int tl = 0)
{
    // Author and Note get fixed texts. max, sl and tl default to 10, 0 and 0.
    TEngineInfo e;
    e.EngineCode = code;
    e.EngineName = name;
    e.EngineType = type;
    e.Active = active;
    e.MaxReturnCount = max;
    e.SourceLanguage = sl;
    e.TargetLanguage = tl;
    e.Author = u"作者"_s;
    e.Note = u"说明"_s;
    return e;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addWordColumns_data();
    void addWordColumns();
    void addWordDuplicateAndTrade();
    void addWordReadOnlyLosesNothing();
    void addWordFormWithoutDictionaries();
    void addWordFormSavesAndStaysOpen();

    void addEngineRule_data();
    void addEngineRule();
    void addEngineTestAddress_data();
    void addEngineTestAddress();
    void addEngineAppend();
    void addEngineMissingFile();

    void optionShowsSettings();
    void optionOkWritesBack();
    void optionCloseDiscardsAllButHotkeys();
    void optionConnectionTest();
    void optionDeleteHistory();
    void optionOnlineServices();

private:
    // Every message shown through the hint hook, as icon and text, in the order shown.
    QList<QPair<QMessageBox::Icon, QString>> FHints;
    // The button the hook answers with. init() resets it to Ok before each test.
    QMessageBox::StandardButton FAnswer = QMessageBox::Ok;
    // Doubles as XDG_CONFIG_HOME and log folder for the whole run.
    QTemporaryDir FConfig;
};

void TestDialogs::initTestCase()
{
    QVERIFY(FConfig.isValid());
    // Files written under the config home, such as the autostart entry from the options dialog,
    // land in this temporary folder instead of the user's.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    SetLogFolder(FConfig.path());
}

void TestDialogs::init()
{
    FHints.clear();
    FAnswer = QMessageBox::Ok;
    // The hook replaces message boxes: it records each one and answers with FAnswer, so no dialog
    // waits for a click.
    SetHintHook([this](QMessageBox::Icon icon, const QString &text) {
        FHints.append({icon, text});
        return FAnswer;
    });
}

void TestDialogs::cleanup()
{
    // The hook is cleared so it does not carry over past this test function.
    SetHintHook({});
}

// ---- Word editor ------------------------------------------------------------

void TestDialogs::addWordColumns_data()
{
    QTest::addColumn<int>("lang1"); // of the query (source field)
    QTest::addColumn<int>("lang2");
    QTest::addColumn<int>("result");    // TAddWordResult
    QTest::addColumn<QString>("entry"); // found by the English word; empty: none

    // The dictionary is English (column 1) - Chinese (column 2).
    QTest::newRow("english query")
        << 1033 << 2052 << int(TAddWordResult::Saved) << u"ice|冰|n.|FOOD"_s;
    // A Chinese query still saves the English word in column 1, because the fields are placed in
    // the dictionary's column order.
    QTest::newRow("chinese query: swapped")
        << 2052 << 1033 << int(TAddWordResult::Saved) << u"ice|冰|n.|FOOD"_s;
    // Japanese with Chinese fits the English-Chinese dictionary in neither order, so nothing is
    // saved.
    QTest::newRow("languages fit in neither order: refused")
        << 1041 << 2052 << int(TAddWordResult::LanguageMismatch) << QString();
}

void TestDialogs::addWordColumns()
{
    QFETCH(int, lang1);
    QFETCH(int, lang2);
    QFETCH(int, result);
    QFETCH(QString, entry);
    QTemporaryDir dir;
    auto dict = NewDict(dir.filePath(u"ec.dat"_s));
    TAddWordFields f;
    // The query is the source field; the selected page text the explanation.
    f.Source = lang1 == 2052 ? u" 冰 "_s : u"  ice\t"_s;
    f.Target = lang1 == 2052 ? u"ice "_s : u" 冰"_s;
    f.Nature = u" n. "_s;
    f.Trade = u" food "_s;
    f.Language1 = lang1;
    f.Language2 = lang2;
    // The result is compared as an int, because the data rows store it that way.
    QCOMPARE(int(SaveDictWord(dict.get(), true, 0, f)), result);
    QCOMPARE(Entries(*dict, u"ice"_s), entry.isEmpty() ? QStringList() : QStringList{entry});
    // A refused save must not leave an entry with an empty word either.
    if (entry.isEmpty())
        QCOMPARE(Entries(*dict, QString()), QStringList()); // no empty entry either
}

void TestDialogs::addWordDuplicateAndTrade()
{
    QTemporaryDir dir;
    auto dict = NewDict(dir.filePath(u"ec.dat"_s));
    // A new dictionary has no trade names.
    QCOMPARE(DictTradeNames(dict.get()), QStringList());
    TAddWordFields f{u"ice"_s, u"冰"_s, QString(), u"Chemistry"_s, 1033, 2052};
    QCOMPARE(SaveDictWord(dict.get(), true, 0, f), TAddWordResult::Saved);
    // Saving the identical entry again fails as a duplicate.
    QCOMPARE(SaveDictWord(dict.get(), true, 0, f), TAddWordResult::Failed);
    f.Trade = u"art"_s; // another trade is another entry
    QCOMPARE(SaveDictWord(dict.get(), true, 0, f), TAddWordResult::Saved);
    // Trade names come back upper-cased and sorted.
    QCOMPARE(DictTradeNames(dict.get()), (QStringList{u"ART"_s, u"CHEMISTRY"_s}));
    QCOMPARE(Entries(*dict, u"ice"_s).size(), 2);
}

void TestDialogs::addWordReadOnlyLosesNothing()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"ec.dat"_s);
    {
        // The block closes the writable dictionary before the file's bytes are taken.
        auto dict = NewDict(file);
        QVERIFY(dict->AppendWord(TWordInfo{0, u"ice"_s, u"冰"_s, {}, {}, {}, {}}) > 0);
    }
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    TSysDict dict;
    // The same file is reopened read-only.
    QVERIFY(dict.LoadDict(file, TSysDict::TOpenMode::ReadOnly));
    const TAddWordFields f{u"water"_s, u"水"_s, QString(), u"NEW"_s, 1033, 2052};
    // The save reports ReadOnly, and that result has a message to show.
    QCOMPARE(SaveDictWord(&dict, true, 0, f), TAddWordResult::ReadOnly);
    QVERIFY(!AddWordMessage(TAddWordResult::ReadOnly).isEmpty());
    dict.CloseDict();
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The file is unchanged byte for byte.
    QCOMPARE(after.readAll(), before);
}

void TestDialogs::addWordFormWithoutDictionaries()
{
    TSysDictList none;
    TfrmAddWord form;
    form.SysDictList = &none;
    form.LanguageList = {{2052, u"简体中文"_s}, {1033, u"英语"_s}};
    // With no dictionary to save into, PrepareAppend shows a single hint asking for one to be
    // created first, and it disables Save.
    form.PrepareAppend(u"ice"_s, u"冰"_s, 1033, 2052);
    QCOMPARE(FHints.size(), 1);
    QCOMPARE(FHints.at(0).second, u"请先创建一个用于存放新词的词典，然后再才能添加新词!"_s);
    QVERIFY(!form.btnSave->isEnabled());
}

void TestDialogs::addWordFormSavesAndStaysOpen()
{
    QTemporaryDir dir;
    {
        // The block closes the new file, so the list can load it from the folder.
        auto dict = NewDict(dir.filePath(u"a.dat"_s));
    }
    TSysDictList dicts;
    dicts.LoadDict(dir.path());
    QCOMPARE(dicts.Count(), 1);
    TfrmAddWord form;
    form.SysDictList = &dicts;
    form.LanguageList = {{2052, u"简体中文"_s}, {1033, u"英语"_s}, {1041, u"日语"_s}};
    // After a Chinese query the selected text is the English word.
    form.PrepareAppend(u"冰"_s, u"ice"_s, 2052, 1033);
    // The new dictionary has no trades, so the trade box starts empty. The first language box
    // follows the query's language, 2052.
    QCOMPARE(form.cbTrade->count(), 0);
    QCOMPARE(form.cbLanguage1->currentData().toInt(), 2052);
    form.cbTrade->setEditText(u"food"_s);
    // The first save succeeds. The second, identical one fails as a duplicate. Both are reported
    // through the hint hook.
    form.btnSaveClick();
    form.btnSaveClick();
    QCOMPARE(FHints.size(), 2);
    QCOMPARE(FHints.at(0), qMakePair(QMessageBox::Question, u"保存词条成功!"_s));
    QCOMPARE(FHints.at(1), qMakePair(QMessageBox::Critical, u"保存词条失败!"_s));
    // After the two saves the form's tag is 1.
    QCOMPARE(form.tag(), 1);
    QCOMPARE(form.edtSource->text(), u"冰"_s); // fields stay as they were
    // The trade typed as "food" is added to the box upper-cased.
    QCOMPARE(form.cbTrade->findText(u"FOOD"_s) >= 0, true);
    // The next lookup finds it.
    const TWordList hits = dicts.FindWord(u"ice"_s, QString(), 1033, 2052);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.at(0).Target, u"冰"_s);
}

// ---- Site editor ------------------------------------------------------------

void TestDialogs::addEngineRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("key after http://") << u"站"_s << u"http://s.example/?q=[$key]"_s << true;
    QTest::newRow("https") << u"站"_s << u"HTTPS://s.example/[$key]"_s << true;
    QTest::newRow("key first") << u"站"_s << u"[$key]http://s.example/"_s << false;
    QTest::newRow("key in other case") << u"站"_s << u"http://s.example/[$KEY]"_s << false;
    QTest::newRow("no key") << u"站"_s << u"http://s.example/"_s << false;
    QTest::newRow("blank name") << u"  "_s << u"http://s.example/[$key]"_s << false;
    QTest::newRow("not http") << u"站"_s << u"file:///etc/[$key]"_s << false;
    QTest::newRow("javascript") << u"站"_s << u"javascript:alert([$key])"_s << false;
}

void TestDialogs::addEngineRule()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, enabled);
    // The free rule function and the dialog must agree on every row.
    QCOMPARE(AddEngineInputValid(name, address), enabled);
    TfrmAddEngine dialog(QDir::tempPath());
    // Add starts disabled while both fields are empty, and the encoding box starts at index 1.
    QVERIFY(!dialog.btnAdd->isEnabled());
    QCOMPARE(dialog.cbEncode->currentIndex(), 1);
    dialog.edtName->setText(name);
    dialog.edtAddress->setText(address);
    // Add and Test follow the same rule as the fields change.
    QCOMPARE(dialog.btnAdd->isEnabled(), enabled);
    QCOMPARE(dialog.btnTest->isEnabled(), enabled);
}

void TestDialogs::addEngineTestAddress_data()
{
    QTest::addColumn<QByteArray>("codeSet");
    QTest::addColumn<int>("encode");
    QTest::addColumn<QString>("address");
    // The encode index picks how the test word enters the address. 0 puts it in raw; 1
    // percent-encodes bytes in the locale code set (GBK here, lower-case hex); 2 percent-encodes
    // UTF-8 bytes; 3 writes %u escapes of UTF-16 code units.
    QTest::newRow("0 unchanged") << "UTF-8"_ba << 0 << u"http://s/?q=测试&r=测试"_s;
    QTest::newRow("1 gbk form") << "GBK"_ba << 1 << u"http://s/?q=%b2%e2%ca%d4&r=%b2%e2%ca%d4"_s;
    QTest::newRow("2 utf-8") << "UTF-8"_ba << 2
                             << u"http://s/?q=%E6%B5%8B%E8%AF%95&r=%E6%B5%8B%E8%AF%95"_s;
    QTest::newRow("3 unicode") << "UTF-8"_ba << 3 << u"http://s/?q= %u6D4B%u8BD5&r= %u6D4B%u8BD5"_s;
}

void TestDialogs::addEngineTestAddress()
{
    QFETCH(QByteArray, codeSet);
    QFETCH(int, encode);
    QFETCH(QString, address);
    vx::SetAnsiCodeSet(codeSet);
    TfrmAddEngine dialog(QDir::tempPath());
    QStringList opened;
    // The hook captures the finished address instead of opening it.
    dialog.OpenAddress = [&](const QString &url) { opened << url; };
    dialog.edtName->setText(u"站"_s);
    dialog.edtAddress->setText(u"http://s/?q=[$key]&r=[$KEY]"_s);
    dialog.cbEncode->setCurrentIndex(encode);
    dialog.btnTestClick();
    // The code set is reset before the comparison, because a failed QCOMPARE returns at once and
    // would leave GBK set for later tests.
    vx::SetAnsiCodeSet(QByteArray());
    // Both [$key] and [$KEY] are replaced with the test word, even though the rule accepts only
    // the lower-case form.
    QCOMPARE(opened, QStringList{address});
}

void TestDialogs::addEngineAppend()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"websearch"_s);
    const QString file = dir.filePath(u"websearch/websearch.txt"_s);
    // A file from elsewhere: UTF-8 with a byte-order mark, Chinese and Korean.
    QVERIFY(
        vx::WriteUtf8BomFile(file, u"百度,http://b/s?wd=[$key],1\r\n한국,http://k/[$key],2\r\n"_s));
    TfrmAddEngine dialog(dir.path());
    dialog.edtName->setText(u" 词典站 "_s);
    // The address holds a comma and trailing space, and the name is padded.
    dialog.edtAddress->setText(u"http://d/,x?q=[$key] "_s);
    dialog.cbEncode->setCurrentIndex(3);
    // Name and address are trimmed and appended as "name,address,encoding". The comma inside the
    // address is kept. The existing lines of the marked UTF-8 file read back intact.
    dialog.btnAddClick();
    // A successful append leaves tag 1.
    QCOMPARE(dialog.tag(), 1);
    QCOMPARE(vx::ReadTextLines(file),
             (QStringList{u"百度,http://b/s?wd=[$key],1"_s, u"한국,http://k/[$key],2"_s,
                          u"词典站,http://d/,x?q=[$key],3"_s}));
}

void TestDialogs::addEngineMissingFile()
{
    QTemporaryDir dir;
    TfrmAddEngine dialog(dir.path());
    dialog.edtName->setText(u"站"_s);
    dialog.edtAddress->setText(u"http://s/[$key]"_s);
    dialog.btnAddClick();
    // Without a websearch folder nothing is appended, tag stays 0, and no file is created.
    QCOMPARE(dialog.tag(), 0);
    QVERIFY(!QFile::exists(dir.filePath(u"websearch/websearch.txt"_s)));
}

// ---- Options dialog ---------------------------------------------------------

namespace {

// A program folder with one engine of each kind and more.
struct OptionFolder
{
    // Two dictionary engines, one translation engine, one example engine limited to 7 results, and
    // an English-Chinese user dictionary. Hotkey slot 0 is set, and the web dictionary starts
    // inactive.
    QTemporaryDir dir;
    std::unique_ptr<TVornix> app;

    OptionFolder()
    {
        app = std::make_unique<TVornix>(dir.path());
        app->InitEngineInEngineList(Engine(u"youdao"_s, u"有道词典"_s, TEngineType::etDict, true));
        app->InitEngineInEngineList(Engine(u"qq"_s, u"QQ词典"_s, TEngineType::etDict, true));
        app->InitEngineInEngineList(Engine(u"bing"_s, u"必应翻译"_s, TEngineType::etTrans, true));
        app->InitEngineInEngineList(
            Engine(u"jukuu"_s, u"句酷例句"_s, TEngineType::etExample, true, 7));
        app->InitEngineInEngineList(
            Engine(u"cedict"_s, u"汉英词典"_s, TEngineType::etUserDict, true, 0, 1033, 2052));
        app->SetHotkey(0, 32833);
        // Holds the server address, a login name and a stored 32-hex-digit digest. Active is
        // false, so the server fields start disabled.
        app->WebDictInfo = {u"http://t/term"_s, u"li"_s, u"0123456789abcdef0123456789abcdef"_s,
                            false};
    }
    // Position of the engine with this code, or -1 when none has it. active() passes that on
    // unchecked, so it must only be given a known code.
    int index(const QString &code) const
    {
        for (int i = 0; i < app->EngineCount(); ++i)
            if (app->GetEngine(i).EngineCode == code)
                return i;
        return -1;
    }
    bool active(const QString &code) const { return app->GetEngine(index(code)).Active; }
};

// The first item whose text matches exactly, or nullptr.
QListWidgetItem *ListItem(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

void TestDialogs::optionShowsSettings()
{
    OptionFolder f;
    TfrmOption dialog;
    dialog.Avornix = f.app.get();
    // Page 4 is selected first to show that FormShow always returns to page 0.
    dialog.PageControl1->setCurrentIndex(4);
    dialog.FormShow();
    QCOMPARE(dialog.PageControl1->currentIndex(), 0);
    QVERIFY(!dialog.PageControl1->isTabVisible(1));
    // Engines are sorted onto pages by type: two dictionary engines and one translation engine.
    QCOMPARE(dialog.clbNetDict->count(), 2);
    QCOMPARE(dialog.clbNetTrans->count(), 1);
    // The user dictionary row shows its language pair as text.
    QCOMPARE(dialog.lvSysDict->topLevelItem(0)->text(1), u"英语<->简体中文"_s);
    // The example engine's limit shows as 7.
    QCOMPARE(dialog.lvNetDemoSentence->topLevelItem(0)->text(1), u"7"_s);
    QCOMPARE(dialog.HotKey1Value(), 32833);
    QCOMPARE(dialog.HotKey2Value(), 0);
    QCOMPARE(dialog.HotKey3Value(), 0x8044); // no line for slot 2: Alt+D
    // The server field stays disabled while the web dictionary is off, and ticking the box enables
    // it.
    QVERIFY(!dialog.edtServer->isEnabled());
    dialog.chUseWebDict->click();
    QVERIFY(dialog.edtServer->isEnabled());
}

void TestDialogs::optionOkWritesBack()
{
    OptionFolder f;
    TfrmOption dialog;
    dialog.Avornix = f.app.get();
    dialog.FormShow();
    ListItem(dialog.clbNetDict, u"QQ词典"_s)->setCheckState(Qt::Unchecked);
    dialog.lvSysDict->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    dialog.lvNetDemoSentence->setCurrentItem(dialog.lvNetDemoSentence->topLevelItem(0));
    // AskLimit replaces the input prompt. Asked with 7, it answers "many", which is not a number,
    // and the dialog stores 10.
    dialog.AskLimit = [](int initial) -> std::optional<QString> {
        return initial == 7 ? u"many"_s : u"3"_s; // not a number: 10
    };
    // A double-click asks for a new limit for the selected example engine.
    dialog.lvNetDemoSentenceDblClick();
    QCOMPARE(dialog.lvNetDemoSentence->topLevelItem(0)->text(1), u"10"_s);
    dialog.chAutoRun->setChecked(true);
    dialog.chAutoMin->setChecked(true);
    dialog.chUseWebDict->setChecked(true);
    // The padding checks that server and password are trimmed before they are stored.
    dialog.edtServer->setText(u" http://t/new "_s);
    dialog.edtPassword->setText(u" secret "_s);
    dialog.edtPassword->setModified(true); // as typing does
    // OK writes every change back to the program object and its files.
    dialog.btnSetClick();

    QVERIFY(f.active(u"youdao"_s));
    QVERIFY(!f.active(u"qq"_s));
    // Unticking the user dictionary row deactivates cedict.
    QVERIFY(!f.active(u"cedict"_s));
    QCOMPARE(f.app->GetEngine(f.index(u"jukuu"_s)).MaxReturnCount, 10);
    QVERIFY(f.app->AutoRun());
    QVERIFY(f.app->WindowAutoMin());
    // Ticking autorun creates the autostart entry under the temporary config home.
    QVERIFY(QFile::exists(AutostartFileName()));
    QVERIFY(IsAutoRunSet());
    QCOMPARE(f.app->WebDictInfo.ServerURL, u"http://t/new"_s);
    // The password is stored as the digest of the trimmed text.
    QCOMPARE(f.app->WebDictInfo.Password, vx::PasswordDigest(u"secret"_s));
    QVERIFY(f.app->WebDictInfo.Active);
    // engine.ini is written in the program folder. Under DictTS, the second "|"-separated field of
    // each engine is its active flag, 0 or 1.
    const vx::TIniFile ini(f.dir.filePath(u"engine.ini"_s));
    QCOMPARE(ini.ReadString(u"DictTS"_s, u"qq"_s, QString()).section(u'|', 1, 1), u"0"_s);
    QCOMPARE(ini.ReadString(u"DictTS"_s, u"youdao"_s, QString()).section(u'|', 1, 1), u"1"_s);
    QCOMPARE(ini.ReadInteger(u"ExamReturnMaxCount"_s, u"jukuu"_s, 0), 10);

    // Unticking autorun removes the entry; an untouched password keeps the digest.
    TfrmOption again;
    again.Avornix = f.app.get();
    again.FormShow();
    again.chAutoRun->setChecked(false);
    // OK again, this time without touching the password field.
    again.btnSetClick();
    QVERIFY(!IsAutoRunSet());
    // An unmodified password field keeps the stored digest rather than hashing it again.
    QCOMPARE(f.app->WebDictInfo.Password, vx::PasswordDigest(u"secret"_s));
}

void TestDialogs::optionCloseDiscardsAllButHotkeys()
{
    OptionFolder f;
    TfrmOption dialog;
    dialog.Avornix = f.app.get();
    dialog.FormShow();
    ListItem(dialog.clbNetDict, u"有道词典"_s)->setCheckState(Qt::Unchecked);
    dialog.chAutoMin->setChecked(true);
    dialog.edtServer->setText(u"http://other/"_s);
    dialog.HotKey1->setKeySequence(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)));
    // Close discards every other change made in the dialog.
    dialog.btnCloseClick();
    QVERIFY(f.active(u"youdao"_s));
    QVERIFY(!f.app->WindowAutoMin());
    QCOMPARE(f.app->WebDictInfo.ServerURL, u"http://t/term"_s);
    // engine.ini is never written on close.
    QVERIFY(!QFile::exists(f.dir.filePath(u"engine.ini"_s)));
    // What the main window reads after any close.
    QCOMPARE(dialog.HotKey1Value(), 0x4000 | 'Q');
}

void TestDialogs::optionConnectionTest()
{
    OptionFolder f;
    // The launcher records program, arguments and input instead of starting anything.
    vx::TRecordingLauncher launcher;
    TfrmOption dialog;
    dialog.Avornix = f.app.get();
    dialog.Launcher = &launcher;
    dialog.FormShow();
    // Untouched password: the stored digest is sent as it is.
    dialog.btnServerCheckClick();
    // A typed password is hashed; empty fields still start the worker.
    dialog.edtServer->clear();
    // Server and login name are emptied, and a new password is typed.
    dialog.edtLoginName->clear();
    dialog.edtPassword->setText(u"pw"_s);
    dialog.edtPassword->setModified(true);
    dialog.btnServerCheckClick();
    // Both clicks started the worker, even the one with empty fields.
    QCOMPARE(launcher.Starts.size(), 2);
    // The worker is webglossan in the program folder.
    QCOMPARE(launcher.Starts.at(0).Program, f.app->AppPath() + u"webglossan"_s);
    // The single argument is the encoded check command built from server, login name and the
    // stored digest.
    QCOMPARE(launcher.Starts.at(0).Arguments,
             QStringList{vx::CommandArgument(vx::BuildWebDictCheckCommand(
                 u"http://t/term"_s, u"li"_s, u"0123456789abcdef0123456789abcdef"_s))});
    // The second start sends empty server and login name, with the digest of "pw".
    QCOMPARE(launcher.Starts.at(1).Arguments,
             QStringList{vx::CommandArgument(
                 vx::BuildWebDictCheckCommand(QString(), QString(), vx::PasswordDigest(u"pw"_s)))});

    // ShowServerCheck puts the message in the label, styled green on success and red on failure.
    dialog.ShowServerCheck(true, u"连接成功!"_s);
    QCOMPARE(dialog.lblServerState->text(), u"连接成功!"_s);
    QVERIFY(dialog.lblServerState->styleSheet().contains(u"green"_s));
    dialog.ShowServerCheck(false, u"密码错误"_s);
    QVERIFY(dialog.lblServerState->styleSheet().contains(u"red"_s));
}

void TestDialogs::optionOnlineServices()
{
    OptionFolder f;
    fx::TMemorySecretStore store;
    // The secret store keeps values in memory, here holding one service's app id.
    store.Values.insert(u"online/text.baidufanyi/appid"_s, u"2015063000000001"_s);
    SetSecretStore(&store);
    // OnlineKeys is reset so state from other tests does not carry over.
    OnlineKeys::ResetForTests();
    QFile ini(f.dir.filePath(u"services.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // services.ini gives the llm service an address and an empty model.
    ini.write("[services]\r\nllm=http://127.0.0.1:11434/v1\r\n[options]\r\nllm.model=\r\n");
    ini.close();

    vx::TRecordingLauncher launcher;
    TfrmOption dialog;
    dialog.Avornix = f.app.get();
    dialog.Launcher = &launcher;
    // StartPage "online" makes FormShow open the online services page.
    dialog.StartPage = u"online"_s;
    dialog.FormShow();
    TOnlineServicesPage *page = dialog.tsOnline;
    QCOMPARE(dialog.PageControl1->currentWidget(), page);
    using F = vx::TServiceField;
    // The app id comes from the secret store and the llm address from services.ini. Key fields are
    // masked as passwords.
    QCOMPARE(page->Edit(u"text.baidufanyi"_s, F::AppId)->text(), u"2015063000000001"_s);
    QCOMPARE(page->Edit(u"llm"_s, F::Address)->text(), u"http://127.0.0.1:11434/v1"_s);
    QCOMPARE(page->Edit(u"text.deepl"_s, F::Key)->echoMode(), QLineEdit::Password);

    // 测试 sends what is typed, unsaved, on the worker's input only.
    page->Edit(u"text.deepl"_s, F::Key)->setText(u"typed-key:fx"_s);
    // Testing sends the typed key without saving it first.
    page->Test(u"text.deepl"_s);
    QCOMPARE(launcher.Starts.size(), 1);
    const vx::TProcessStart &start = launcher.Starts.at(0);
    QCOMPARE(start.Program, f.app->AppPath() + u"parlon"_s);
    // The typed key never appears on the command line.
    QVERIFY(!start.Arguments.join(u' ').contains(u"typed-key"_s));
    // The first argument decodes as a worker command naming deepl, with checkconnect set to
    // "True".
    const auto cmd = vx::DecodeWorkerCommand(start.Arguments.value(0), false);
    QVERIFY(cmd.has_value());
    QCOMPARE(cmd->ln, u"deepl"_s);
    QCOMPARE(cmd->checkconnect, u"True"_s);
    // The key reaches the worker on its standard input.
    QVERIFY(start.Input.contains("key=typed-key:fx\n"));
    // While the test runs, the state label shows that testing is under way.
    QCOMPARE(page->State(u"text.deepl"_s)->text(), u"正在测试…"_s);
    // A failed check shows its message in the service's state label, styled red.
    dialog.ShowOnlineCheck(u"deepl"_s, false, u"密钥被拒绝，请检查密钥是否正确（403）"_s);
    QCOMPARE(page->State(u"text.deepl"_s)->text(), u"密钥被拒绝，请检查密钥是否正确（403）"_s);
    QVERIFY(page->State(u"text.deepl"_s)->styleSheet().contains(u"red"_s));

    // 确定 keeps the key in the store and the model in services.ini; no key
    // reaches any file.
    page->Edit(u"llm"_s, F::Model)->setText(u"qwen2.5:7b"_s);
    // OK saves the typed key to the secret store and the model to services.ini.
    dialog.btnSetClick();
    QCOMPARE(store.Values.value(u"online/text.deepl/key"_s), u"typed-key:fx"_s);
    const vx::TIniFile saved(f.dir.filePath(u"services.ini"_s));
    QCOMPARE(saved.ReadString(u"options"_s, u"llm.model"_s, QString()), u"qwen2.5:7b"_s);
    // Every file in the program folder is scanned for the key.
    for (const QString &name : QDir(f.dir.path()).entryList(QDir::Files)) {
        QFile file(f.dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("typed-key"), qPrintable(name));
    }
    // The global store pointer is cleared, because store is destroyed when the test ends.
    SetSecretStore(nullptr);
    OnlineKeys::ResetForTests();
}

void TestDialogs::optionDeleteHistory()
{
    OptionFolder f;
    // One history entry is stored to be cleared.
    f.app->SetFindHistory(u"ice"_s, false);
    TfrmOption dialog;
    dialog.Avornix = f.app.get();
    // Answering No to the confirmation keeps the history. Yes clears it. The first hint recorded
    // is the confirmation question.
    FAnswer = QMessageBox::No;
    dialog.btnDeleteHistoryClick();
    QCOMPARE(f.app->GetFindHistoryList().size(), 1);
    FAnswer = QMessageBox::Yes;
    dialog.btnDeleteHistoryClick();
    QVERIFY(f.app->GetFindHistoryList().isEmpty());
    QCOMPARE(FHints.at(0).second, u"确定要清除历史查询记录吗？"_s);
}

// A full application object is needed for the dialogs' widgets.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
