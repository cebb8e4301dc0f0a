#pragma once
// TfrmLogin: the login dialog (banner from the product server, login name,
// password, remember and auto-login switches).
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TVornix;
namespace vw {
class TWebView;
}

namespace va {

class TProductServer;
class TPasswordKeeper;

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    TfrmLogin(TVornix &app, const TProductServer &server, TPasswordKeeper &keeper,
              const QString &programFolder, QWidget *parent = nullptr);
    // Prepares the fields and shows the dialog modally.
    void ShowMe(bool autoLogin);
    bool LoginState() const { return FLoginState; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Timer1Timer();
    void TimerAutoLoginTimer();
    void btnLoginClick();

    TVornix &PVornix;
    const TProductServer &FServer;
    TPasswordKeeper &FKeeper;
    bool FLoginState = false;

    vw::TWebView *wbTop = nullptr;
    QLineEdit *edtLoginname = nullptr;
    QLineEdit *edtPassword = nullptr;
    QPushButton *btnLogin = nullptr;
    QCheckBox *chSavePwd = nullptr;
    QCheckBox *chAutoLogin = nullptr;
    QLabel *lblNote = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *TimerAutoLogin = nullptr;
};

} // namespace va
