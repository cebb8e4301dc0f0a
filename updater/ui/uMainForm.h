#pragma once
// The updater's window: release notes, then a grid of files with their state,
// and one button that leads through start, download, install and finish.
#include <QDialog>
#include <QString>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;
class QTimer;

namespace vx::update {

class TMainOpt;
struct TEventManager;

// Message boxes owned by no window, on top of everything.
void ShowInformation(const QString &text, const QString &caption);
bool AskOkCancel(const QString &text, const QString &caption);
void ShowQuestionOk(const QString &text, const QString &caption);
void ShowWarning(const QString &text, const QString &caption);
void ShowError(const QString &text, const QString &caption);

class TMainForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMainForm(TMainOpt *opt, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Checks the version again and builds the task. False: the updater ends.
    bool FormCreate();
    int Step() const { return FStep; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void btnSetupClick();
    void Timer1Timer();
    void TrayIcon1Click();
    void UpdateFileState(const QString &fileName, const QString &status, int position, int total,
                         int kind);
    void ShowEventMessage(const QString &text, int flag);
    void ShowFileProgress(const QString &fileName, qint64 received, qint64 total);
    bool CloseAfterBusy();

    TMainOpt *FOpt;
    std::unique_ptr<TEventManager> FEvents;
    QTableWidget *MyGrid;
    QPlainTextEdit *mMessage;
    QPushButton *btnSetup;
    QTimer *Timer1;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    int FStep = 0;
    bool FBusy = false;
    bool FCloseRequested = false;
};

} // namespace vx::update
