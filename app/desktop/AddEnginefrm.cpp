/*
 * Builds the dialog that adds a web search site. Test and Add are enabled only while
 * AddEngineInputValid accepts the name and address, and every edit reruns that check. Test opens
 * the address built by AddEngineTestAddress through the replaceable OpenAddress callback. Add
 * passes the fields to AppendWebFindSite, sets the tag to 1 and closes with accept. FormShow runs
 * before each exec, so the buttons match whatever text is left from an earlier showing.
 */
#include "AddEnginefrm.h"

#include "uAddEngine.h"
#include "uLog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

TfrmAddEngine::TfrmAddEngine(const QString &appPath, QWidget *parent)
    : QDialog(parent), FAppPath(appPath)
{
    setWindowTitle(u"添加查询网站"_s);
    auto *grid = new QGridLayout(this);
    edtName = new QLineEdit(this);
    edtName->setObjectName(u"edtName"_s);
    edtAddress = new QLineEdit(u"http://"_s, this);
    edtAddress->setObjectName(u"edtAddress"_s);
    lblHint = new QLabel(u"(在地址中使用[$key]表示要查询的内容。)"_s, this);
    lblHint->setStyleSheet(u"color: red;"_s);
    cbEncode = new QComboBox(this);
    cbEncode->setObjectName(u"cbEncode"_s);
    // The item's index is passed on as the encoding code, so the order of these four entries must
    // match what AddEngineTestAddress and AppendWebFindSite expect.
    cbEncode->addItems({u"无编码"_s, u"HTTP编码"_s, u"URL编码"_s, u"Unicode编码"_s});
    btnTest = new QPushButton(u"测试"_s, this);
    btnTest->setObjectName(u"btnTest"_s);
    btnAdd = new QPushButton(u"添加"_s, this);
    btnAdd->setObjectName(u"btnAdd"_s);
    grid->addWidget(new QLabel(u"引擎名称"_s, this), 0, 0);
    grid->addWidget(edtName, 0, 1, 1, 3);
    grid->addWidget(new QLabel(u"引擎地址"_s, this), 1, 0);
    grid->addWidget(edtAddress, 1, 1, 1, 3);
    grid->addWidget(lblHint, 2, 1, 1, 3);
    grid->addWidget(new QLabel(u"内容编码"_s, this), 3, 0);
    grid->addWidget(cbEncode, 3, 1);
    grid->addWidget(btnTest, 3, 2);
    grid->addWidget(btnAdd, 3, 3);
    setFixedSize(497, 149);

    // FormCreate.
    cbEncode->setCurrentIndex(1);
    // Reset here and set only by a successful Add, so tag() reads 0 after a cancel.
    FTag = 0;
    // Tolerant parsing accepts typed addresses with common mistakes rather than rejecting them.
    OpenAddress = [](const QString &url) {
        QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    };
    // Both edits drive the same check, since validity depends on the name and the address
    // together.
    connect(edtName, &QLineEdit::textChanged, this, &TfrmAddEngine::edtNameChange);
    connect(edtAddress, &QLineEdit::textChanged, this, &TfrmAddEngine::edtNameChange);
    connect(btnTest, &QPushButton::clicked, this, &TfrmAddEngine::btnTestClick);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmAddEngine::btnAddClick);
    FormShow();
}

int TfrmAddEngine::ShowForWebFind()
{
    FormShow();
    return exec();
}

int TfrmAddEngine::ShowForWebEngine()
{
    FormShow();
    return exec();
}

void TfrmAddEngine::FormShow()
{
    // Both buttons start disabled; the validity check below turns them on again only if the
    // current text passes.
    btnTest->setEnabled(false);
    btnAdd->setEnabled(false);
    edtNameChange();
}

void TfrmAddEngine::edtNameChange()
{
    const bool valid = AddEngineInputValid(edtName->text(), edtAddress->text());
    btnTest->setEnabled(valid);
    btnAdd->setEnabled(valid);
}

void TfrmAddEngine::btnTestClick()
{
    // Checked again because the slot can also be called directly, not only from an enabled button.
    if (!AddEngineInputValid(edtName->text(), edtAddress->text()))
        return;
    OpenAddress(AddEngineTestAddress(edtAddress->text(), cbEncode->currentIndex()));
}

void TfrmAddEngine::btnAddClick()
{
    if (!AddEngineInputValid(edtName->text(), edtAddress->text()))
        return;
    QString error;
    if (!AppendWebFindSite(FAppPath, edtName->text(), edtAddress->text(), cbEncode->currentIndex(),
                           &error)) {
        // Nothing written; the dialog stays open with its tag at 0.
        Log(u"Error:"_s + error);
        return;
    }
    FTag = 1;
    accept();
}
