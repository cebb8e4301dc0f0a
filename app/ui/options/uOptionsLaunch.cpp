/*
 * Runs the options dialog modally. Dictionary import is wired to the user's dictionary folder, and
 * the intake's server and online check answers are routed into the dialog only while exec runs.
 */
#include "uOptionsLaunch.h"

#include "DictImportfrm.h"
#include "Optionfrm.h"
#include "uResultIntake.h"

#include <QDir>

TOptionsHotkeys RunOptions(const TOptionsLaunch &launch)
{
    TfrmOption dialog(launch.Parent);
    dialog.Avornix = launch.App;
    dialog.ProductAddress = launch.ProductAddress;
    dialog.ImportDictionaries = [&launch, &dialog] {
        return launch.AddImported(
            TfrmDictImport::ImportDictionaries(&dialog, QDir::cleanPath(launch.UserDictFolder)));
    };
    // Check answers reach the dialog only while it is open.
    launch.Intake->SetServerCheck(
        [&dialog](bool ok, const QString &msg) { dialog.ShowServerCheck(ok, msg); });
    launch.Intake->SetOnlineCheck([&dialog](const QString &engine, bool ok, const QString &msg) {
        dialog.ShowOnlineCheck(engine, ok, msg);
    });
    dialog.StartPage = launch.StartPage;
    dialog.exec();
    // Both callbacks hold the dialog by reference, so they are cleared before it goes out of
    // scope.
    launch.Intake->SetServerCheck({});
    launch.Intake->SetOnlineCheck({});
    return {dialog.HotKey1Value(), dialog.HotKey2Value(), dialog.HotKey3Value()};
}
