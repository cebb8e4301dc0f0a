#pragma once
// TfrmAddWord: adds an entry to a local dictionary (or changes one). The
// decisions live in uAddWord; this form only gathers the fields.
#include "uAddWord.h"
#include "uDataType.h"
#include "uUI.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSysDict;
class TSysDictList;

class TfrmAddWord : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAddWord(QWidget *parent = nullptr);

    // Set by the caller before AppendWord / UpdateWord; not owned.
    TSysDictList *SysDictList = nullptr;
    TSysDict *SysDict = nullptr;
    TLanguageList LanguageList;

    // Prepare the form and show it modally; always false.
    bool AppendWord(const QString &Source, const QString &Target, int SourceLanguage,
                    int TargetLanguage);
    bool UpdateWord(const TWordInfo &AWord, int SourceLanguage, int TargetLanguage);
    // The same without showing the form (the caller or a test shows it).
    void PrepareAppend(const QString &Source, const QString &Target, int SourceLanguage,
                       int TargetLanguage);
    void PrepareUpdate(const TWordInfo &AWord, int SourceLanguage, int TargetLanguage);

    void FillChoices();
    void cbDictChange();
    void btnSaveClick();
    int tag() const { return FTag; }

    QLineEdit *edtSource = nullptr;
    QComboBox *cbLanguage1 = nullptr;
    QLineEdit *edtTarget = nullptr;
    QComboBox *cbLanguage2 = nullptr;
    QLineEdit *edtNature = nullptr;
    QComboBox *cbTrade = nullptr;
    QLabel *lblDictLibName = nullptr;
    QComboBox *cbDict = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;

private:
    void SelectLanguages(int SourceLanguage, int TargetLanguage);

    bool FIsAppend = true;
    int FWordID = 0;
    int FTag = 0;
};
