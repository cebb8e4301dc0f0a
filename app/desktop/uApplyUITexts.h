#pragma once
// Puts interface texts on widgets. The widgets are found by their object
// names, so a window only has to name its controls as designed.
#include <QList>
#include <QString>

class QMenu;
class QWidget;
class TUI;

// Every entry of the menu whose caption is not a separator gets the text of
// "Menu_Caption_" + the entry's object name (entries without a name keep theirs).
void ApplyMenuCaptions(QMenu *menu, TUI &ui, const QString &formName);

// The main window's texts (form name VornfrmMain): window caption, tab
// captions, button hints, the home button, the query box's hint, the status
// line, and the captions of the given menus. Also fills UIVar.
void ApplyUITexts(QWidget *form, TUI &ui, const QList<QMenu *> &menus);
