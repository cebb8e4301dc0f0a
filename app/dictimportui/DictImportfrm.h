#pragma once
// The window's dictionary import: a file dialog for several files, then a
// small dialog with a progress bar (entries per second) and a cancel button,
// and a message with the count at the end.
#include <QDialog>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
namespace vdi {
class TImportJob;
}

class TfrmDictImport : public QDialog
{
    Q_OBJECT
public:
    TfrmDictImport(const QStringList &files, const QString &folder, QWidget *parent = nullptr);
    ~TfrmDictImport() override;

    // Runs the import until it ends; the new dictionary files.
    QStringList Run();

    QLabel *lblState = nullptr;
    QProgressBar *pbImport = nullptr;
    QPushButton *btnCancel = nullptr;

    // Asks for files, imports them into folder and reports; the new files.
    static QStringList ImportDictionaries(QWidget *parent, const QString &folder);

protected:
    void reject() override; // Esc and the close button cancel

private:
    void UpdateState();

    vdi::TImportJob *FJob = nullptr;
    QTimer *FTimer = nullptr;
};
