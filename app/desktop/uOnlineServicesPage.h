#pragma once
// The options dialog's page "在线服务": per service its fields (key, secret
// or app id, region, address, model), a 测试 button that has the worker make
// one small request, and the provider's sign-up link. Keys go to the secret
// store; addresses, region and model to services.ini.
#include "AppFiles.h"
#include "OnlineServices.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
namespace vx {
class IProcessLauncher;
class TIniFile;
} // namespace vx

class TOnlineServicesPage : public QWidget
{
    Q_OBJECT
public:
    // programFolder: where the workers and services.ini lie (ends with '/').
    TOnlineServicesPage(const QString &programFolder, QWidget *parent = nullptr);

    // Starts the test's worker; set by the dialog.
    std::function<vx::IProcessLauncher *()> Launcher;
    // Opens a sign-up address in the user's browser.
    std::function<void(const QString &)> OpenAddress;

    // A portable folder (tests); SetFiles for the running program's layout.
    void SetProgramFolder(const QString &folder);
    void SetFiles(const vx::TAppFiles &files);
    // Fills the fields from the secret store and services.ini.
    void Load();
    // Keeps what changed. False when services.ini could not be written.
    bool Save();
    // The test of one service: its first engine asked once with what is typed.
    void Test(const QString &serviceId);
    // The worker's check answer for an engine code.
    void ShowCheck(const QString &engineCode, bool ok, const QString &msg);

    QLineEdit *Edit(const QString &serviceId, vx::TServiceField field) const;
    QLabel *State(const QString &serviceId) const { return FStates.value(serviceId); }

protected:
    // The page opens with the first service's first field ready for typing.
    void showEvent(QShowEvent *event) override;

private:
    static QString StoredValue(const vx::TIniFile &ini, const vx::TOnlineService &service,
                               vx::TServiceField field);

    QString FProgramFolder;
    vx::TAppFiles FFiles;
    QHash<QString, QLineEdit *> FEdits; // "<service>/<field>"
    QHash<QString, QString> FLoaded;    // what Load found, same keys
    QHash<QString, QLabel *> FStates;
    QString FTesting; // service of the test running
    QLabel *FIntro = nullptr;
};
