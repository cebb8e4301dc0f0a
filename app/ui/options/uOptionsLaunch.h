#pragma once
// The options dialog as the window opens it: imported dictionaries go to the
// user's dictionary folder and join the set at once, and the answers of the
// online checks reach the dialog while it is open.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TResultIntake;
class TVornix;

struct TOptionsLaunch
{
    QWidget *Parent = nullptr;
    TVornix *App = nullptr;
    TResultIntake *Intake = nullptr; // answers of the checks
    QString ProductAddress;
    QString UserDictFolder;
    QString StartPage; // "online" opens the online services' page
    // Adds imported dictionary files to the set; true when any joined.
    std::function<bool(const QStringList &)> AddImported;
};

// The hotkeys whichever button closed the dialog.
struct TOptionsHotkeys
{
    int HotKey1 = 0, HotKey2 = 0, HotKey3 = 0; // as the dialog numbers them
};

// Modal: returns once the dialog is closed.
TOptionsHotkeys RunOptions(const TOptionsLaunch &launch);
