/*
 * Runs the modal login dialog. The constructor builds the fields and a banner view that loads
 * shortly afterwards; ShowMe fills the fields from the saved settings and runs exec; btnLoginClick
 * sends one request through Login and reacts to its three outcomes. Enter in the name field moves
 * to the password, and Enter there logs in. With automatic login on, a one-second timer presses
 * the login button unless the user unchecks the box first.
 */
#include "uLogin.h"

#include "TextRules.h"
#include "uAccount.h"
#include "uLog.h"
#include "uPasswordKeeper.h"
#include "uUnit.h"
#include "uWebView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineSettings>

using namespace Qt::StringLiterals;

namespace va {

TfrmLogin::TfrmLogin(TVornix &app, const TProductServer &server, TPasswordKeeper &keeper,
                     const QString &programFolder, QWidget *parent)
    : QDialog(parent), PVornix(app), FServer(server), FKeeper(keeper)
{
    setObjectName(u"TfrmLogin"_s);
    setWindowTitle(u"登录"_s);
    setFixedSize(372, 194);
    setStyleSheet(u"QDialog { background: #ffffff; }"_s);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 8);
    wbTop = new vw::TWebView(vw::TWebView::TKind::Result, programFolder, this);
    // The view may only load from the product server's origin, which is where the banner address
    // points.
    wbTop->AllowOrigin(server.Origin(), false);
    wbTop->setFixedHeight(95);
    // The banner never takes the keyboard from the login fields.
    wbTop->setFocusPolicy(Qt::NoFocus);
    wbTop->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    root->addWidget(wbTop);

    auto *grid = new QGridLayout();
    grid->setContentsMargins(24, 0, 24, 0);
    edtLoginname = new QLineEdit(this);
    edtLoginname->setObjectName(u"edtLoginname"_s);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(u"edtPassword"_s);
    edtPassword->setEchoMode(QLineEdit::Password);
    btnLogin = new QPushButton(u"登录"_s, this);
    btnLogin->setObjectName(u"btnLogin"_s);
    chSavePwd = new QCheckBox(u"记住密码"_s, this);
    chAutoLogin = new QCheckBox(u"自动登录"_s, this);
    lblNote = new QLabel(this);
    lblNote->setStyleSheet(u"color: #8a6d3b; font-size: 11px;"_s);
    grid->addWidget(new QLabel(u"帐户名："_s, this), 0, 0);
    grid->addWidget(edtLoginname, 0, 1);
    grid->addWidget(new QLabel(u"密    码："_s, this), 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    grid->addWidget(btnLogin, 0, 2, 2, 1);
    auto *checks = new QHBoxLayout();
    checks->addWidget(chSavePwd);
    checks->addWidget(chAutoLogin);
    checks->addStretch(1);
    grid->addLayout(checks, 2, 1, 1, 2);
    grid->addWidget(lblNote, 3, 0, 1, 3);
    root->addLayout(grid);

    edtLoginname->installEventFilter(this);
    edtPassword->installEventFilter(this);
    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TfrmLogin::Timer1Timer);
    // Qt timers fire only while an event loop runs, so the banner loads once the dialog's exec is
    // running, no earlier than 500 ms after construction.
    Timer1->start();
    TimerAutoLogin = new QTimer(this);
    TimerAutoLogin->setSingleShot(true);
    TimerAutoLogin->setInterval(1000);
    connect(TimerAutoLogin, &QTimer::timeout, this, &TfrmLogin::TimerAutoLoginTimer);
}

void TfrmLogin::ShowMe(bool autoLogin)
{
    chSavePwd->setChecked(PVornix.SavePwd());
    chAutoLogin->setChecked(autoLogin);
    if (autoLogin)
        TimerAutoLogin->start();
    // The remembered login name and password fill the fields only when saving the password is on.
    if (chSavePwd->isChecked()) {
        edtPassword->setText(PVornix.User().Pwd);
        edtLoginname->setText(PVornix.User().Mail);
    }
    if (!FKeeper.Persistent())
        lblNote->setText(u"系统密钥环不可用：记住的密码只保留到程序退出。"_s);
    exec();
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the login name each time the dialog appears.
    edtLoginname->setFocus();
}

bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Both Return and the keypad Enter count; the event is consumed so the dialog's default
        // button does not also fire.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == edtLoginname) {
                edtPassword->setFocus();
                return true;
            }
            if (watched == edtPassword) {
                btnLoginClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::Timer1Timer()
{
    wbTop->NavigateUrl(FServer.BannerAddress());
}

void TfrmLogin::TimerAutoLoginTimer()
{
    // Unchecking the box during the one-second wait cancels the automatic login.
    if (chAutoLogin->isChecked())
        btnLoginClick();
}

void TfrmLogin::btnLoginClick()
{
    // Enter and the automatic login come here too: one request at a time.
    if (!btnLogin->isEnabled())
        return;
    // Both fields are trimmed, so stray spaces around the name or password never reach the server.
    const QString pwd = vx::Trim(edtPassword->text());
    const QString mail = vx::Trim(edtLoginname->text());
    // Login waits in a nested event loop, so this disabled state is what turns away Enter or the
    // auto-login timer until it returns.
    btnLogin->setEnabled(false);
    QString error;
    const TLoginResult result = Login(PVornix, FServer, mail, pwd, &error);
    btnLogin->setEnabled(true);
    FLoginState = result == TLoginResult::Accepted;
    switch (result) {
    case TLoginResult::Accepted:
        Log(u"Login: accepted, user id "_s + QString::number(PVornix.User().UserID));
        // The switches are saved only after an accepted login, so a refused or failed attempt
        // leaves the stored settings unchanged.
        PVornix.SetSavePwd(chSavePwd->isChecked());
        PVornix.SetAutoLogin(chAutoLogin->isChecked());
        FKeeper.Remember(chSavePwd->isChecked());
        // accept ends ShowMe's exec; the caller then reads the filled user record.
        accept();
        break;
    case TLoginResult::Refused:
        Log(u"Login: refused"_s);
        QMessageBox::question(this, u"提示"_s, u"帐号或密码错误"_s,
                              QMessageBox::StandardButtons(QMessageBox::Ok));
        break;
    case TLoginResult::Failed:
        Log(u"Error:"_s + error);
        // A transport failure keeps the dialog open with the error shown, so the user can retry
        // without retyping.
        lblNote->setText(u"无法连接服务器："_s + error);
        break;
    }
}

} // namespace va
