/*
 * Builds the updater's dialog and the modal message boxes used throughout the updater. TMainForm
 * walks FStep from 0 to 3 through btnSetupClick: step 0 shows the release notes and fills the grid
 * from the task list, a one-second timer then enters step 1 to fetch every file, step 2 ends the
 * main program and installs, and step 3 closes the window and starts the program again. Progress
 * arrives through the TEventManager callbacks set in step 0 and is written into grid rows by file
 * name. FBusy marks a fetch or installation in progress; closing during one only sets flags, and
 * CloseAfterBusy finishes the close once the call returns.
 */
#include "uMainForm.h"

#include "uMainOpt.h"
#include "uProcessUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

const QString kHint = u"提示"_s;

// Each box has no parent, stays on top and blocks the whole application; Ok is the default button,
// and exec returns the button that was pressed.
int Box(QMessageBox::Icon icon, const QString &text, const QString &caption,
        QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->setText(u"确定"_s);
    if (QAbstractButton *cancel = box.button(QMessageBox::Cancel))
        cancel->setText(u"取消"_s);
    // Showing, raising and activating before exec brings the box to the front even when no other
    // updater window is visible.
    box.show();
    box.raise();
    box.activateWindow();
    return box.exec();
}

} // namespace

void ShowInformation(const QString &text, const QString &caption)
{
    Box(QMessageBox::Information, text, caption, QMessageBox::Ok);
}

// Only Ok gives true; any other answer, such as Cancel, gives false.
bool AskOkCancel(const QString &text, const QString &caption)
{
    return Box(QMessageBox::Information, text, caption, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void ShowQuestionOk(const QString &text, const QString &caption)
{
    Box(QMessageBox::Question, text, caption, QMessageBox::Ok);
}

void ShowWarning(const QString &text, const QString &caption)
{
    Box(QMessageBox::Warning, text, caption, QMessageBox::Ok);
}

void ShowError(const QString &text, const QString &caption)
{
    Box(QMessageBox::Critical, text, caption, QMessageBox::Ok);
}

TMainForm::TMainForm(TMainOpt *opt, QWidget *parent) : QDialog(parent), FOpt(opt)
{
    setWindowTitle(u"升级程序"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // MyGrid and mMessage below share one geometry, so the release notes cover the grid until step
    // 0 hides them.
    setFixedSize(319, 207);
    // The icon is loaded from the icons folder under the setup path and is also used for the tray
    // icon.
    const QIcon icon(QDir(FOpt->Config().SetupPath()).filePath(u"icons/vornilex.svg"_s));
    setWindowIcon(icon);

    MyGrid = new QTableWidget(this);
    MyGrid->setObjectName(u"MyGrid"_s);
    MyGrid->setGeometry(8, 8, 303, 162);
    MyGrid->setColumnCount(2);
    MyGrid->verticalHeader()->hide();
    MyGrid->horizontalHeader()->setStretchLastSection(true);
    MyGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MyGrid->setSelectionMode(QAbstractItemView::NoSelection);

    mMessage = new QPlainTextEdit(this);
    mMessage->setObjectName(u"mMessage"_s);
    mMessage->setGeometry(8, 8, 303, 162);
    mMessage->setReadOnly(true);
    mMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    btnSetup = new QPushButton(this);
    btnSetup->setObjectName(u"btnSetup"_s);
    btnSetup->setGeometry(236, 176, 75, 25);
    btnSetup->setDefault(true);
    connect(btnSetup, &QPushButton::clicked, this, &TMainForm::btnSetupClick);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    // A single one-second shot, started by step 0, that moves on to step 1 once the grid has been
    // shown.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);

    // Without a system tray TrayIcon1 stays null and the window can only be hidden or shown by the
    // window system.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1 = new QSystemTrayIcon(icon, this);
        TrayIcon1->setToolTip(u"升级程序"_s);
        connect(TrayIcon1, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    // A second click soon after the first arrives as a double click.
                    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                        TrayIcon1Click();
                });
        TrayIcon1->show();
    }
}

TMainForm::~TMainForm() = default;

bool TMainForm::FormCreate()
{
    // Puts the window in the bottom-right corner of the primary screen's available area.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.width() - frameGeometry().width(), area.height() - frameGeometry().height());
    }
    Timer1->stop();
    bool ok = false;
    // Only a result of 0 with ok set goes on, the same condition main checks before it makes the
    // form.
    if (FOpt->Config().CompareVersion(&ok) != 0 || !ok)
        return false;
    if (!FOpt->MakeDownLoadTask())
        return false;
    mMessage->setPlainText(FOpt->GetUpdateMessage());
    mMessage->show();
    mMessage->raise();
    // Resets the step so the next button press starts at step 0.
    FStep = 0;
    btnSetup->setText(u"开始升级"_s);
    return true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    MyGrid->setHorizontalHeaderLabels({u"文件"_s, u"状态"_s});
    // Column 0 takes the grid's width less column 1 and a further 30 pixels.
    MyGrid->setColumnWidth(0, MyGrid->width() - MyGrid->columnWidth(1) - 30);
}

// Runs from the button, from Timer1Timer and from itself: after a confirmed download, step 2 is
// entered by calling this method again.
void TMainForm::btnSetupClick()
{
    switch (FStep) {
    case 0: {
        FStep = 1;
        mMessage->hide();
        btnSetup->setText(u"开始安装"_s);
        btnSetup->setEnabled(false);
        FEvents = std::make_unique<TEventManager>();
        FEvents->OnDownLoadProgress = [this](const QString &n, const QString &s, int p, int t,
                                             int k) { UpdateFileState(n, s, p, t, k); };
        // Installation progress uses the same handler as download progress, so both write into the
        // same grid rows.
        FEvents->OnSetupProgress = FEvents->OnDownLoadProgress;
        FEvents->OnMessage = [this](const QString &text, int flag) {
            ShowEventMessage(text, flag);
        };
        FEvents->OnFileProgress = [this](const QString &n, qint64 r, qint64 t) {
            ShowFileProgress(n, r, t);
        };
        // The callbacks must be in place before DownLoadAll or Setup runs; the form owns FEvents,
        // and TMainOpt only receives the pointer.
        FOpt->SetEvents(FEvents.get());
        const auto &list = FOpt->Manager().List();
        MyGrid->setColumnCount(2);
        MyGrid->setColumnWidth(0, 160);
        MyGrid->setRowCount(int(list.size()));
        for (int i = 0; i < list.size(); ++i) {
            MyGrid->setItem(i, 0, new QTableWidgetItem(list.at(i).FileName()));
            MyGrid->setItem(i, 1, new QTableWidgetItem(u"等待下载"_s));
        }
        Timer1->start();
        break;
    }
    case 1: {
        // DownLoadAll runs on this call stack, so FBusy tells closeEvent and reject that they may
        // only ask for a close.
        FBusy = true;
        btnSetup->setEnabled(false);
        const bool ok = FOpt->DownLoadAll();
        FBusy = false;
        // If a close was asked for during the fetch, the dialog is rejected after this returns and
        // nothing more is shown.
        if (CloseAfterBusy())
            return;
        btnSetup->setEnabled(true);
        if (ok) {
            FStep = 2;
            btnSetup->setText(u"开始安装"_s);
            // Ok installs at once with FStep already 2; Cancel leaves the button enabled for a
            // later start.
            if (AskOkCancel(u"升级文件已经准备就绪，开始安装吗？"_s, kHint))
                btnSetupClick();
        } else {
            // FStep stays 1, so the next press fetches again.
            ShowWarning(u"有些文件没有下载完成，稍后请重新点击下载"_s, kHint);
        }
        break;
    }
    case 2: {
        FBusy = true;
        btnSetup->setEnabled(false);
        // Warns, ends the main program with its grace time, then waits two seconds in a local
        // event loop that keeps the window responsive and lets a close request arrive; this
        // repeats until the program is gone or a close is asked for.
        while (!FOpt->IsMainAppClosed() && !FCloseRequested) {
            ShowWarning(u"正在升级，升级程序将关闭《Vornilex》程序！"_s, kHint);
            KillProcess(FOpt->MainAppPath(), FOpt->KillGraceMs());
            if (!FOpt->IsMainAppClosed()) {
                QEventLoop loop;
                QTimer::singleShot(2000, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        QCoreApplication::processEvents();
        // Setup is skipped entirely once a close has been asked for.
        const bool ok = !FCloseRequested && FOpt->Setup();
        FBusy = false;
        if (CloseAfterBusy())
            return;
        btnSetup->setEnabled(true);
        // On failure FStep stays 2 and the re-enabled button retries the installation.
        if (ok) {
            FStep = 3;
            btnSetup->setText(u"完成"_s);
            show();
            raise();
        }
        break;
    }
    case 3: {
        // The window is closed before the main program is started detached, with the setup path as
        // its working folder.
        close();
        const QString folder = FOpt->Config().SetupPath();
        QProcess::startDetached(FOpt->MainAppPath(), {}, folder);
        break;
    }
    default:
        break;
    }
}

void TMainForm::Timer1Timer()
{
    Timer1->stop();
    // Sets the step explicitly so the timer always enters the download step through the button
    // handler.
    FStep = 1;
    btnSetupClick();
}

void TMainForm::TrayIcon1Click()
{
    setVisible(!isVisible());
}

void TMainForm::UpdateFileState(const QString &fileName, const QString &status, int position,
                                int total, int kind)
{
    // A failure keeps its own text; only a success becomes "完成".
    QString text = status;
    // kDownloadOk and kSetupOk are replaced by display text; any other status, such as a failure,
    // is shown as it is.
    if (status == kDownloadOk)
        text = u"下载完成"_s;
    else if (status == kSetupOk)
        text = u"安装完成"_s;
    // Every row whose file name matches, ignoring case, gets the new state; kind is not used.
    for (int r = 0; r < MyGrid->rowCount(); ++r) {
        QTableWidgetItem *name = MyGrid->item(r, 0);
        if (name && name->text().compare(fileName, Qt::CaseInsensitive) == 0)
            MyGrid->setItem(r, 1, new QTableWidgetItem(text));
    }
    // The header shows the overall position, for example "状态 3/7" for the third of seven files.
    MyGrid->setHorizontalHeaderLabels(
        {u"文件"_s, u"状态 "_s + QString::number(position) + u'/' + QString::number(total)});
}

void TMainForm::ShowFileProgress(const QString &fileName, qint64 received, qint64 total)
{
    // With a known total, 512000 of 1024000 bytes shows "下载中 50%"; without one, 2048000 bytes
    // shows "下载中 2000 KB". Both use integer division.
    const QString text =
        total > 0 ? QString(u"下载中 "_s + QString::number(received * 100 / total) + u'%')
                  : QString(u"下载中 "_s + QString::number(received / 1024) + u" KB"_s);
    for (int r = 0; r < MyGrid->rowCount(); ++r) {
        QTableWidgetItem *name = MyGrid->item(r, 0);
        if (name && name->text().compare(fileName, Qt::CaseInsensitive) == 0)
            MyGrid->setItem(r, 1, new QTableWidgetItem(text));
    }
}

void TMainForm::ShowEventMessage(const QString &text, int)
{
    // The flag is ignored; every event message is shown as a warning box.
    ShowWarning(text, kHint);
}

bool TMainForm::CloseAfterBusy()
{
    if (!FCloseRequested)
        return false;
    // The zero-delay reject runs after the busy call has returned and FBusy is false, so reject
    // then closes the dialog.
    QTimer::singleShot(0, this, &QDialog::reject);
    return true;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open while the running call stops on the cancel flag.
    if (FBusy) {
        // A fetch or installation is on the stack: stop the fetch, close when it returns.
        FCloseRequested = true;
        FOpt->Cancel() = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TMainForm::reject()
{
    // Escape and other reject paths get the same treatment as closing the window while a call is
    // running.
    if (FBusy) {
        FCloseRequested = true;
        FOpt->Cancel() = true;
        return;
    }
    QDialog::reject();
}

} // namespace vx::update
