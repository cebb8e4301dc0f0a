/*
 * Dialog for entering a new dictionary word or changing an existing one. PrepareAppend and
 * PrepareUpdate set the mode, fill the dictionary and language choices through FillChoices, then
 * load the fields; AppendWord and UpdateWord add a modal exec. The dictionary box stores TSysDict
 * pointers as item data, and picking a dictionary reloads the trade suggestions from
 * DictTradeNames while keeping the typed trade. Save gathers the fields into TAddWordFields and
 * passes them, with the mode and word id, to SaveDictWord. It then shows AddWordMessage for the
 * result, and the dialog stays open after a save.
 */
#include "AddWordfrm.h"

#include "uDialogMessage.h"
#include "uSysDict.h"
#include "uSysDictList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

// Registers the pointer type so QVariant can carry it as combo item data and value<TSysDict *>()
// can read it back.
Q_DECLARE_METATYPE(TSysDict *)

TfrmAddWord::TfrmAddWord(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"添加新词"_s);
    auto *grid = new QGridLayout(this);
    edtSource = new QLineEdit(this);
    edtSource->setObjectName(u"edtSource"_s);
    cbLanguage1 = new QComboBox(this);
    cbLanguage1->setObjectName(u"cbLanguage1"_s);
    // The user cannot change the languages; they come only from the caller through
    // SelectLanguages.
    cbLanguage1->setEnabled(false);
    edtTarget = new QLineEdit(this);
    edtTarget->setObjectName(u"edtTarget"_s);
    cbLanguage2 = new QComboBox(this);
    cbLanguage2->setObjectName(u"cbLanguage2"_s);
    cbLanguage2->setEnabled(false);
    edtNature = new QLineEdit(this);
    edtNature->setObjectName(u"edtNature"_s);
    cbTrade = new QComboBox(this);
    cbTrade->setObjectName(u"cbTrade"_s);
    // Editable, but typed trades are not added to the list; the list is filled only from the
    // chosen dictionary.
    cbTrade->setEditable(true);
    cbTrade->setInsertPolicy(QComboBox::NoInsert);
    lblDictLibName = new QLabel(u"词库："_s, this);
    cbDict = new QComboBox(this);
    cbDict->setObjectName(u"cbDict"_s);
    btnSave = new QPushButton(u"保存"_s, this);
    btnSave->setObjectName(u"btnSave"_s);
    btnClose = new QPushButton(u"取消"_s, this);
    btnClose->setObjectName(u"btnClose"_s);

    grid->addWidget(new QLabel(u"原文："_s, this), 0, 0);
    grid->addWidget(edtSource, 0, 1);
    grid->addWidget(cbLanguage1, 0, 2);
    grid->addWidget(new QLabel(u"解释："_s, this), 1, 0);
    grid->addWidget(edtTarget, 1, 1);
    grid->addWidget(cbLanguage2, 1, 2);
    grid->addWidget(new QLabel(u"性质："_s, this), 2, 0);
    grid->addWidget(edtNature, 2, 1, 1, 2);
    grid->addWidget(new QLabel(u"行业："_s, this), 3, 0);
    grid->addWidget(cbTrade, 3, 1, 1, 2);
    grid->addWidget(lblDictLibName, 4, 0);
    grid->addWidget(cbDict, 4, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    grid->addLayout(buttons, 5, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setFixedSize(506, 196);

    // activated fires only on a user pick, not on setCurrentIndex, so FillChoices calls
    // cbDictChange itself.
    connect(cbDict, &QComboBox::activated, this, [this] { cbDictChange(); });
    connect(btnSave, &QPushButton::clicked, this, &TfrmAddWord::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAddWord::FillChoices()
{
    cbDict->clear();
    // Stays hidden unless SysDictList is set; with only SysDict there is no dictionary to choose.
    cbDict->hide();
    lblDictLibName->setVisible(FIsAppend);
    if (SysDictList) {
        for (int i = 0; i < SysDictList->Count(); ++i) {
            TSysDict *dict = SysDictList->Items(i);
            cbDict->addItem(dict->DictName(), QVariant::fromValue(dict));
        }
        // A list with no dictionaries disables Save. Without a list, the Save button keeps
        // whatever state it had.
        if (cbDict->count() == 0) {
            ShowHint(this, QMessageBox::Question, AddWordMessage(TAddWordResult::NoDictionary));
            btnSave->setEnabled(false);
        } else {
            btnSave->setEnabled(true);
            cbDict->setCurrentIndex(0);
        }
        cbDict->show();
        cbDictChange();
    }
    cbLanguage1->clear();
    cbLanguage2->clear();
    // Both boxes get the same entries with the language ID as item data, so SelectLanguages can
    // look them up by ID.
    for (const TLanguageInfo &lang : std::as_const(LanguageList)) {
        cbLanguage1->addItem(lang.Name, lang.ID);
        cbLanguage2->addItem(lang.Name, lang.ID);
    }
}

void TfrmAddWord::cbDictChange()
{
    // clear() also wipes the edit text, so the typed trade is saved first and put back after the
    // refill.
    const QString text = cbTrade->currentText();
    cbTrade->clear();
    if (cbDict->currentIndex() >= 0)
        cbTrade->addItems(DictTradeNames(cbDict->currentData().value<TSysDict *>()));
    cbTrade->setEditText(text);
}

void TfrmAddWord::SelectLanguages(int SourceLanguage, int TargetLanguage)
{
    // findData gives -1 for an ID missing from LanguageList, which leaves no selection and makes
    // btnSaveClick return without saving.
    cbLanguage1->setCurrentIndex(cbLanguage1->findData(SourceLanguage));
    cbLanguage2->setCurrentIndex(cbLanguage2->findData(TargetLanguage));
}

void TfrmAddWord::PrepareAppend(const QString &Source, const QString &Target, int SourceLanguage,
                                int TargetLanguage)
{
    setWindowTitle(u"添加新词"_s);
    FIsAppend = true;
    FillChoices();
    edtNature->clear();
    // Text and list: the trades appear once the user picks a dictionary.
    cbTrade->clear();
    cbTrade->setEditText(QString());
    edtSource->setText(Source);
    edtTarget->setText(Target);
    SelectLanguages(SourceLanguage, TargetLanguage);
}

bool TfrmAddWord::AppendWord(const QString &Source, const QString &Target, int SourceLanguage,
                             int TargetLanguage)
{
    PrepareAppend(Source, Target, SourceLanguage, TargetLanguage);
    exec();
    // The outcome is read through tag(), not from this return value.
    return false;
}

void TfrmAddWord::PrepareUpdate(const TWordInfo &AWord, int SourceLanguage, int TargetLanguage)
{
    setWindowTitle(u"修改单词"_s);
    FIsAppend = false;
    FillChoices();
    // Only update mode sets the id; append mode passes on whatever value FWordID already holds.
    FWordID = AWord.ID;
    edtNature->setText(AWord.Nature);
    cbTrade->setEditText(AWord.Trade);
    edtSource->setText(AWord.Source);
    edtTarget->setText(AWord.Target);
    SelectLanguages(SourceLanguage, TargetLanguage);
}

bool TfrmAddWord::UpdateWord(const TWordInfo &AWord, int SourceLanguage, int TargetLanguage)
{
    PrepareUpdate(AWord, SourceLanguage, TargetLanguage);
    exec();
    return false;
}

void TfrmAddWord::btnSaveClick()
{
    // With a list, the chosen entry's pointer is used; otherwise the single SysDict set by the
    // caller.
    TSysDict *dict = SysDictList ? cbDict->currentData().value<TSysDict *>() : SysDict;
    // A language box without a selection ends the save silently.
    if (cbLanguage1->currentIndex() < 0 || cbLanguage2->currentIndex() < 0)
        return;
    TAddWordFields fields;
    fields.Source = edtSource->text();
    fields.Target = edtTarget->text();
    fields.Nature = edtNature->text();
    fields.Trade = cbTrade->currentText();
    fields.Language1 = cbLanguage1->currentData().toInt();
    fields.Language2 = cbLanguage2->currentData().toInt();
    const TAddWordResult result = SaveDictWord(dict, FIsAppend, FWordID, fields);
    if (result == TAddWordResult::Saved) {
        // Once set, the tag stays 1 even if a later save in the same session fails.
        FTag = 1;
        ShowHint(this, QMessageBox::Question, AddWordMessage(result));
        cbDictChange(); // a new trade joins the list
    } else {
        ShowHint(this, QMessageBox::Critical, AddWordMessage(result));
    }
}
