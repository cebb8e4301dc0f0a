#pragma once
// The window's icons and its flat tool buttons, shared by the parts of the window.
#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

// icons/<name>.svg of the program folder.
QIcon ProgramIcon(const QString &appPath, const QString &name);

// A flat button that takes no focus, with a pointing cursor.
QToolButton *ToolButton(const QIcon &icon, const QString &tip, QWidget *parent);
