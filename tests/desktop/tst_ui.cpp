// Interface texts: language files as they come (byte-order marks, code pages,
// broken files), the key rules, the language names, and the shipped files
// put on a window that carries every named control and menu entry.
#include "../common/fixtures.h"
#include "TextFile.h"
#include "uApplyUITexts.h"
#include "uLog.h"
#include "uUI.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A temporary program folder with an empty lang subfolder, where logging goes in debug mode. The
// old log file is removed, so checks see only this test's lines.
struct Folder
{
    QTemporaryDir dir;
    Folder()
    {
        QDir(dir.path()).mkpath(u"lang"_s);
        SetLogFolder(dir.path());
        DebugMode = true;
        QFile::remove(LogFileName());
    }
    ~Folder() { DebugMode = false; }
    QString path() const { return dir.path() + u'/'; }
    // Writes lang/<lcid>.lng with exactly the given bytes, replacing any earlier file. Inside this
    // helper a failed QVERIFY returns only from the helper: the file is skipped and the calling
    // test goes on.
    void writeLang(int lcid, const QByteArray &bytes) const
    {
        QFile f(path() + u"lang/"_s + QString::number(lcid) + u".lng"_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Reads the log through the program's own text reader, so the log's encoding is handled as for
    // any other text file.
    QString log() const { return vx::ReadTextFile(LogFileName()); }
};

// Two lines joined by CRLF with no trailing line break. Each key is the form name and line name
// joined by an underscore, which is how GetUIText looks them up.
const QString kDictLine =
    u"VornfrmMain_TS_Caption_Dict=词典\r\nVornfrmMain_Form_Caption_Main=主窗口"_s;

// Empty when VORN_SOURCE_DIR is unset, and then the shipped-files test skips.
QString sourceDir()
{
    return qEnvironmentVariable("VORN_SOURCE_DIR");
}

} // namespace

class TstUI : public QObject
{
    Q_OBJECT
private slots:
    // Every test starts from a UTF-8 locale code set, and cleanup resets it to an empty one.
    void init() { vx::SetAnsiCodeSet("UTF-8"); }
    void cleanup() { vx::SetAnsiCodeSet(QByteArray()); }

    void readsEveryEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("codeSet");
        QTest::newRow("utf8 bom") << utf8WithBom(kDictLine) << QByteArray("UTF-8");
        QTest::newRow("utf16le bom") << utf16LeWithBom(kDictLine) << QByteArray("UTF-8");
        QTest::newRow("utf16be bom") << utf16BeWithBom(kDictLine) << QByteArray("UTF-8");
        QTest::newRow("utf8 without bom") << kDictLine.toUtf8() << QByteArray("UTF-8");
        // A file carried over from a Chinese Windows installation.
        QTest::newRow("gb18030 in a utf8 locale") << gb18030Bytes(kDictLine) << QByteArray("UTF-8");
        // With GBK as the locale code set, the same GB18030 bytes must also read correctly.
        QTest::newRow("gbk locale") << gb18030Bytes(kDictLine) << QByteArray("GBK");
    }
    void readsEveryEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, codeSet);
        // The code set is set before the file is read, because reading a file without a byte-order
        // mark depends on it.
        vx::SetAnsiCodeSet(codeSet);
        Folder f;
        f.writeLang(2052, bytes);
        // The folder is passed without a trailing slash here and with one in the other tests, and
        // both forms must find lang/.
        TUI ui(f.dir.path());
        ui.SetLanguage(2052);
        QCOMPARE(ui.GetUIText(u"TS_Caption_Dict"_s, u"VornfrmMain"_s), u"词典"_s);
        QCOMPARE(ui.GetUIText(u"Form_Caption_Main"_s, u"VornfrmMain"_s), u"主窗口"_s);
        // A file that reads correctly leaves no interface-file warning in the log.
        QVERIFY(!f.log().contains(u"界面"_s));
    }

    // Missing, empty and unreadable files leave every text equal to its line
    // name, and say why in the debug log.
    void brokenFilesFallBackToKeys_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        // A missing file and an empty one log different reasons. A file holding only a UTF-8
        // byte-order mark counts as empty.
        QTest::newRow("missing") << false << QByteArray() << u"界面语言文件不存在"_s;
        QTest::newRow("empty") << true << QByteArray() << u"界面语言文件为空"_s;
        QTest::newRow("only a bom") << true << QByteArray("\xEF\xBB\xBF") << u"界面语言文件为空"_s;
        // This encoder writes UTF-16LE without a mark, so every ASCII character is followed by a
        // NUL byte.
        QStringEncoder le(QStringConverter::Utf16LE);
        // NUL bytes outside UTF-16 with its mark: damaged, set aside.
        QTest::newRow("utf16 without bom")
            << true << QByteArray(le.encode(kDictLine)) << u"文件已损坏（NUL bytes）"_s;
    }
    void brokenFilesFallBackToKeys()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        Folder f;
        if (present)
            f.writeLang(2052, bytes);
        TUI ui(f.path());
        ui.SetLanguage(2052);
        // The language is recorded as 2052 even though no text was loaded.
        QCOMPARE(ui.Language(), 2052);
        // A missing text falls back to its key: the form name, an underscore, then the line name.
        QCOMPARE(ui.GetUIText(u"Form_Caption_Main"_s, MainFormName),
                 u"VornfrmMain_Form_Caption_Main"_s);
        // The first language list entry falls back to its key too. Its form name is empty, hence
        // the leading underscore.
        QCOMPARE(BuildLanguageList(ui).first().Name, u"_Language_Name_2052"_s);
        QVERIFY2(f.log().contains(logged), qPrintable(f.log()));
        // Only a damaged file is renamed to .bad. Missing and empty files are left as they are.
        QCOMPARE(QFile::exists(f.path() + u"lang/2052.lng.bad"_s),
                 logged.startsWith(u"文件已损坏"_s));
    }

    // A damaged language file is kept as .bad; the Chinese file stands in for it.
    void damagedFileFallsBackToChinese()
    {
        Folder f;
        // A readable line followed by 64 NUL bytes makes a file count as damaged.
        const QByteArray damaged = "VornfrmMain_TS_Caption_Dict=Dict" + QByteArray(64, '\0');
        f.writeLang(1033, damaged);
        f.writeLang(2052, kDictLine.toUtf8());
        TUI ui(f.path());
        // The damaged 1033 file is set aside and the 2052 file is loaded instead, so the Chinese
        // text comes back.
        ui.SetLanguage(1033);
        QCOMPARE(ui.GetUIText(u"TS_Caption_Dict"_s, u"VornfrmMain"_s), u"词典"_s);
        QFile bad(f.path() + u"lang/1033.lng.bad"_s);
        QVERIFY(bad.open(QIODevice::ReadOnly));
        // The .bad copy keeps the exact bytes, and no file is left under the original name.
        QCOMPARE(bad.readAll(), damaged);
        QVERIFY(!QFile::exists(f.path() + u"lang/1033.lng"_s));
        // The damage is logged once, not once per lookup.
        QCOMPARE(f.log().count(u"文件已损坏"_s), 1);
    }

    void keyRules()
    {
        Folder f;
        // A lower-case key, an empty value, a value that itself contains "=", and a line with no
        // "=" at all.
        f.writeLang(1033, "vornfrmmain_ts_caption_dict=Dictionary\r\n"
                          "VornfrmMain_TS_Caption_Trans=\r\n"
                          "VornfrmMain_TS_Caption_Bbs=a=b\r\n"
                          "not a line\r\n");
        TUI ui(f.path());
        ui.SetLanguage(1033);
        // Case-insensitive keys; the value runs from the first "=".
        QCOMPARE(ui.GetUIText(u"TS_Caption_Dict"_s, u"VornfrmMain"_s), u"Dictionary"_s);
        // Both the line name and the form name match regardless of case. "a=b" shows that only the
        // first "=" splits key from value.
        QCOMPARE(ui.GetUIText(u"ts_caption_bbs"_s, u"vornfrmmain"_s), u"a=b"_s);
        // Empty and absent values answer the line name and join the table once.
        for (int round = 0; round < 2; ++round) {
            // Two rounds show that a missing text adds its "key=key" line only the first time it
            // is asked for.
            QCOMPARE(ui.GetUIText(u"TS_Caption_Trans"_s, u"VornfrmMain"_s),
                     u"VornfrmMain_TS_Caption_Trans"_s);
            // An empty form name gives the key a leading underscore, as in "_Var_Menu_AddWebFind".
            QCOMPARE(ui.GetUIText(u"Var_Menu_AddWebFind"_s, QString()), u"_Var_Menu_AddWebFind"_s);
        }
        QCOMPARE(ui.Lines().count(u"VornfrmMain_TS_Caption_Trans=VornfrmMain_TS_Caption_Trans"_s),
                 1);
        QCOMPARE(ui.Lines().count(u"_Var_Menu_AddWebFind=_Var_Menu_AddWebFind"_s), 1);
        // A text absent from the file is logged by its full key.
        QVERIFY(f.log().contains(u"界面文字缺失:_Var_Menu_AddWebFind"_s));

        // Save writes the added lines; a fresh table reads them back.
        QVERIFY(ui.Save());
        TUI again(f.path());
        again.SetLanguage(1033);
        QCOMPARE(again.GetUIText(u"Var_Menu_AddWebFind"_s, QString()), u"_Var_Menu_AddWebFind"_s);
        // The whole line lists match, so the added lines survive a save and reload in the same
        // order.
        QCOMPARE(again.Lines(), ui.Lines());

        // A language without a file keeps the loaded table.
        again.SetLanguage(1041);
        // Language() follows the call even though no 1041 file exists, while the loaded texts
        // stay.
        QCOMPARE(again.Language(), 1041);
        QCOMPARE(again.GetUIText(u"TS_Caption_Dict"_s, u"VornfrmMain"_s), u"Dictionary"_s);
        // Save to a folder that cannot be written reports failure.
        TUI nowhere(u"/proc/no-such-folder"_s);
        QVERIFY(!nowhere.Save());
    }

    void loadUIVarAndGlobalLookup()
    {
        Folder f;
        // The keys come in mixed case, and LoadUIVar still fills UIVar from the _Var_ lines.
        f.writeLang(2052, utf8WithBom(u"_Var_Language_SourceName=原文\n"
                                      "_var_language_targetname=译文\n"
                                      "frmOption_Btn_Caption_OK=确定\n"_s));
        TUI ui(f.path());
        ui.SetLanguage(2052);
        LoadUIVar(ui);
        QCOMPARE(UIVar.Language_SourceName, u"原文"_s);
        QCOMPARE(UIVar.Language_TargetName, u"译文"_s);
        // A UIVar field with no line in the file holds its key name.
        QCOMPARE(UIVar.Menu_AddWebFind, u"_Var_Menu_AddWebFind"_s);
        // Before SetUIObject, UIText does not read ui and answers the key. After it, UIText reads
        // ui. The reset to nullptr matters because ui is destroyed when the test ends.
        QCOMPARE(UIText(u"Btn_Caption_OK"_s, u"frmOption"_s), u"frmOption_Btn_Caption_OK"_s);
        SetUIObject(&ui);
        QCOMPARE(UIText(u"Btn_Caption_OK"_s, u"frmOption"_s), u"确定"_s);
        SetUIObject(nullptr);
    }

    void languageNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        // 3082 has its own entry while 1034 does not. Codes outside the table, including 0 and
        // 14337, give the generic name.
        QTest::newRow("2052") << 2052 << u"简体中文"_s;
        QTest::newRow("1033") << 1033 << u"英语"_s;
        QTest::newRow("3082 spanish") << 3082 << u"西班牙语"_s;
        QTest::newRow("1034 is not in the table") << 1034 << u"其他语种"_s;
        QTest::newRow("1037") << 1037 << u"希伯莱语"_s;
        QTest::newRow("9005 own number") << 9005 << u"依地语"_s;
        QTest::newRow("0") << 0 << u"其他语种"_s;
        QTest::newRow("14337") << 14337 << u"其他语种"_s;
    }
    void languageNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(GetLanguageName(code), name);
    }

    // The shipped files hold every text the main window asks for: putting them
    // on a window with every designed control and menu entry adds no line.
    void shippedFilesCoverTheWindow_data()
    {
        QTest::addColumn<int>("lcid");
        QTest::addColumn<QString>("dictTab");
        QTest::addColumn<QString>("speech");
        QTest::newRow("chinese") << 2052 << u"词典"_s << u"朗读(&R)"_s;
        QTest::newRow("english") << 1033 << u"Dictionary"_s << u"&Read aloud"_s;
    }
    void shippedFilesCoverTheWindow()
    {
        QFETCH(int, lcid);
        QFETCH(QString, dictTab);
        QFETCH(QString, speech);
        if (sourceDir().isEmpty())
            QSKIP("VORN_SOURCE_DIR is not set");
        // Reads the shipped language files from the source tree's data folder.
        TUI ui(sourceDir() + u"/data"_s);
        ui.SetLanguage(lcid);
        // The line count is taken now, so any line added by a lookup below shows up past this
        // point.
        const qsizetype lines = ui.Lines().size();
        QVERIFY(lines > 40);

        // Object names match the ones ApplyUITexts looks up. Every page, button, label, edit and
        // menu entry is given one.
        QMainWindow form;
        auto *tabs = new QTabWidget(&form);
        tabs->setObjectName(u"pcMain"_s);
        for (const char16_t *name :
             {u"ts_Trans", u"ts_Dict", u"ts_Sentence", u"ts_Bbs", u"tsToolsBox"}) {
            auto *page = new QWidget(tabs);
            page->setObjectName(QString::fromUtf16(name));
            tabs->addTab(page, u"?"_s);
        }
        for (const char16_t *name :
             {u"btnFindHistoryList", u"btnFindHistoryNext", u"btnFindHistoryPrev", u"btnWebFind",
              u"btnWebFindSiteList", u"btnMainMenu", u"pnlLanguage", u"btnHome"}) {
            auto *b = new QToolButton(&form);
            b->setObjectName(QString::fromUtf16(name));
        }
        auto *find = new QPushButton(&form);
        find->setObjectName(u"btnFind"_s);
        auto *edit = new QLineEdit(&form);
        edit->setObjectName(u"edtFindKey"_s);
        auto *hint = new QLabel(&form);
        hint->setObjectName(u"stHint"_s);
        // Each entry is followed by a separator, so entries sit at even indexes and separators at
        // odd ones. In the page menu, at(4) is nHR_Speech and at(1) is a separator.
        auto menu = [&form](std::initializer_list<const char16_t *> names) {
            auto *m = new QMenu(&form);
            for (const char16_t *n : names) {
                m->addAction(u"?"_s)->setObjectName(QString::fromUtf16(n));
                m->addSeparator();
            }
            return m;
        };
        QMenu *tray = menu({u"nShowMain", u"nLogin", u"nMessageBox", u"nOption", u"nUserDictManage",
                            u"nHelp", u"nAbout", u"nCheckUpdate", u"nQuit"});
        QMenu *language =
            menu({u"nLanguage_1033", u"nLanguage_1041", u"nLanguage_1036", u"nLanguage_1031",
                  u"nLanguage_1049", u"nLanguage_1042", u"nLanguage_1040", u"nLanguage_1034",
                  u"nLanguage_2070", u"nLanguage_14337"});
        QMenu *page = menu({u"nHR_Search", u"nHR_WebSearch", u"nHR_Speech", u"nHR_AddWord",
                            u"nHR_Copy", u"nHR_CopyAll", u"nHR_Find", u"nHR_Save"});

        // Applies the texts to the window and to the three menus passed alongside it.
        ApplyUITexts(&form, ui, {tray, language, page});
        // The language list and the three keys below are lookups the main window makes outside
        // ApplyUITexts, so they must be covered too.
        BuildLanguageList(ui);
        for (const char16_t *key :
             {u"Menu_Caption_nLogOut", u"Hotkey_Desc_ShowMain", u"Hotkey_Desc_TranslateClipboard"})
            ui.GetUIText(QString::fromUtf16(key), MainFormName);
        // No line was added past the original count, meaning every requested key was found.
        QCOMPARE(ui.Lines().mid(lines), QStringList());

        // The window title is the same in both languages.
        QCOMPARE(form.windowTitle(), u"Vornilex"_s);
        QCOMPARE(tabs->tabText(1), dictTab);
        QCOMPARE(page->actions().at(4)->text(), speech);
        // UIVar holds a real text rather than a fallback key, which would start with an
        // underscore.
        QVERIFY(!UIVar.Language_SourceName.startsWith(u'_'));
        QVERIFY(page->actions().at(1)->isSeparator());
    }
};

// A full application object is needed, because the test builds widgets.
QTEST_MAIN(TstUI)
#include "tst_ui.moc"
