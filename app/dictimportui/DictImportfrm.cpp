/*
 * Runs a dictionary import behind a modal progress dialog. ImportDictionaries asks for files in a
 * non-native file dialog and hands them to the dialog. Run then starts a polling timer and the
 * import job, and blocks in exec until the job's Finished signal accepts the dialog. Cancelling
 * only asks the job to stop and disables the button, so the dialog stays up until Finished
 * arrives. After it closes, Run shows the job's summary and returns the file names taken from the
 * job's results.
 */
#include "DictImportfrm.h"

#include "uDictImport.h"
#include "uImportJob.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmDictImport::TfrmDictImport(const QStringList &files, const QString &folder, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"frmDictImport"_s);
    setWindowTitle(u"导入词典"_s);
    auto *l = new QVBoxLayout(this);
    lblState = new QLabel(this);
    lblState->setObjectName(u"lblState"_s);
    lblState->setMinimumWidth(360);
    pbImport = new QProgressBar(this);
    pbImport->setObjectName(u"pbImport"_s);
    // The range is counted in files, matching the job's CurrentFile index that UpdateState puts
    // into the bar.
    pbImport->setRange(0, int(files.size()));
    btnCancel = new QPushButton(u"取消"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    l->addWidget(lblState);
    l->addWidget(pbImport);
    l->addWidget(btnCancel, 0, Qt::AlignRight);
    FJob = new vdi::TImportJob(files, folder, this);
    FTimer = new QTimer(this);
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, &TfrmDictImport::UpdateState);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDictImport::reject);
    connect(FJob, &vdi::TImportJob::Finished, this, &QDialog::accept);
}

TfrmDictImport::~TfrmDictImport() = default;

void TfrmDictImport::reject()
{
    // The job ends the file under way and removes it; Finished closes us.
    FJob->Cancel();
    btnCancel->setEnabled(false);
    lblState->setText(u"正在取消…"_s);
}

void TfrmDictImport::UpdateState()
{
    // A disabled cancel button means a cancel is under way. Returning here keeps the next timer
    // tick from overwriting the cancelling text that reject set.
    if (!btnCancel->isEnabled())
        return;
    pbImport->setValue(FJob->CurrentFile());
    // CurrentFile is zero-based, hence the +1: the first of three files shows as 1/3.
    lblState->setText(u"正在导入第 %1/%2 个文件：%3 条，每秒 %4 条"_s.arg(FJob->CurrentFile() + 1)
                          .arg(FJob->FileCount())
                          .arg(FJob->Entries())
                          .arg(qRound64(FJob->Rate())));
}

QStringList TfrmDictImport::Run()
{
    // Filling the label once before starting keeps it from being empty until the first 200 ms
    // tick.
    UpdateState();
    FTimer->start();
    FJob->Start();
    exec();
    FTimer->stop();
    QStringList files;
    for (const vdi::TImportResult &r : FJob->Results)
        files.append(r.File);
    // A warning icon when the job recorded any error, otherwise an information icon. The box is
    // parented to the caller's widget because this dialog has already left exec.
    QMessageBox box(FJob->Errors.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    u"提示"_s, FJob->Summary(), QMessageBox::Ok, parentWidget());
    box.setObjectName(u"msgDictImport"_s);
    box.exec();
    return files;
}

QStringList TfrmDictImport::ImportDictionaries(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, u"选择要导入的词典文件"_s);
    dialog.setObjectName(u"dlgDictFiles"_s);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(vdi::FileDialogFilter());
    // The same dialog on every desktop, and one a test can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    TfrmDictImport import(dialog.selectedFiles(), folder, parent);
    return import.Run();
}
