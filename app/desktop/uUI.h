#pragma once
// Interface texts: the table of one language file (lang/<LCID>.lng), the three
// program-wide texts UIVar, the language list, and the Chinese language names.
// QtCore only, so dialogs and tests use it without a window.
//
// How another window gets a caption:
//   UIText(u"Btn_Caption_OK"_s, u"frmOption"_s)   // line "frmOption_Btn_Caption_OK"
//   UIText(u"Menu_Caption_nLogOut"_s, MainFormName)
// A missing or empty line answers its own line name and is added to the table.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TUI
{
public:
    // appPath: the program's folder, with or without a trailing separator.
    explicit TUI(const QString &appPath);

    // Loads lang/<lcid>.lng when it exists and reads as text; otherwise the
    // table stays as it was. The LCID is recorded either way.
    void SetLanguage(int lcid);
    int Language() const { return FLanguage; }

    // The text of the line FormName + "_" + UI_Key (key case ignored). An empty
    // or missing value answers the line name itself, which joins the table.
    QString GetUIText(const QString &UI_Key, const QString &FormName);

    // Writes the lines back to the file of Language() in the ANSI code page.
    bool Save() const;

    const QStringList &Lines() const { return FSL; }
    QString FileName(int lcid) const;

private:
    void Index();

    QStringList FSL;
    QString FAppPath;
    int FLanguage = 0;
    QHash<QString, qsizetype> FIndex; // lower-cased line name -> first line holding it
};

// The form name of the main window's texts.
inline const QString MainFormName = QStringLiteral("VornfrmMain");

struct TUIVar
{
    QString Language_SourceName;
    QString Language_TargetName;
    QString Menu_AddWebFind;
};
extern TUIVar UIVar;

// Fills UIVar from "Var_Language_SourceName", "Var_Language_TargetName" and
// "Var_Menu_AddWebFind" (no form name).
void LoadUIVar(TUI &ui);

struct TLanguageInfo
{
    int ID = 0;
    QString Name;
};
using TLanguageList = QList<TLanguageInfo>;

// The eleven languages of the word editor, named by "Language_Name_<ID>".
TLanguageList BuildLanguageList(TUI &ui);

// Chinese name of a language code; "其他语种" for codes outside the table.
QString GetLanguageName(int code);

// The table the main window loaded, for every other window; null when none.
TUI *UIObject();
void SetUIObject(TUI *ui);
// UIObject()->GetUIText, or the bare line name when no table is loaded.
QString UIText(const QString &key, const QString &formName = QString());
