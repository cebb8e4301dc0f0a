/*
 * Keeps the main window's style sheet as one raw string and returns it as a QString. Most rules
 * select widgets by object name (TopBar, FindBox, btnFind, lvFindHistoryList and others), so a
 * widget gets those rules only while its objectName matches the name written here. Other rules
 * select a widget class (QMenu, QTabBar) and apply wherever the sheet is set.
 */
#include "uMainStyle.h"

namespace {

// Raw literal, so the quotes, braces and '#' need no escaping. A descendant rule such as "#FindBox
// QLineEdit" styles only the line edit inside that box. A pseudo-state rule (:hover, :pressed,
// :selected, :disabled) adds to the plain rule of the same selector and wins where both set a
// property. If a widget's object name changes, its rules stop applying and nothing reports it.
const char *const kStyle = R"(
QMainWindow { background: #f4f6f8; }
#TopBar { background: #ffffff; }
#pnlSuggest { background: #ffffff; border-bottom: 1px solid #dde3e8; }
#FindBox { background: #ffffff; border: 1px solid #b9c4cf; border-radius: 4px; }
#FindBox QLineEdit { border: none; padding: 0 6px; font-size: 14px; background: transparent; }
#FindBox QToolButton { border: none; }
#WebBox { background: #ffffff; border: 1px solid #cfd7df; border-radius: 4px; }
#WebBox QLineEdit { border: none; padding: 0 6px; background: transparent; }
#WebBox QToolButton { border: none; }
QPushButton#btnFind { background: #2a9d8f; color: #ffffff; border: none; border-radius: 4px;
                      padding: 0 14px; font-size: 14px; font-weight: bold; }
QPushButton#btnFind:hover { background: #238b7e; }
QPushButton#btnFind:pressed { background: #1d7469; }
#TopBar QToolButton { border: none; border-radius: 4px; padding: 3px; }
#TopBar QToolButton:hover { background: #e8eef3; }
#TopBar QToolButton:disabled { background: transparent; }
QTabWidget::pane { border: none; border-top: 1px solid #dde3e8; background: #ffffff; }
QTabBar::tab { background: transparent; color: #4a5866; padding: 6px 18px; margin: 0 2px;
               border: none; border-bottom: 2px solid transparent; font-size: 13px; }
QTabBar::tab:selected { color: #1d6f8a; border-bottom: 2px solid #2a9d8f; font-weight: bold; }
QTabBar::tab:hover:!selected { color: #1d6f8a; }
#BottomBar { background: #eef2f5; border-top: 1px solid #dde3e8; }
#BottomBar QToolButton { border: none; padding: 0 6px; color: #34495e; }
#BottomBar QToolButton:hover { background: #dfe7ee; }
#BottomBar QLabel { color: #5d6d7e; padding: 0 8px; }
#SubmitStrip { background: #f7f9fa; border-top: 1px solid #e5eaee; }
#SubmitStrip QLabel { color: #6b7b8c; font-size: 11px; padding: 0 8px; }
#FindBar { background: #fffbea; border-top: 1px solid #eadfa7; }
#FindBar QLineEdit { border: 1px solid #cfd7df; border-radius: 3px; padding: 1px 4px; }
#FindBar QToolButton { border: none; }
QListWidget#lvFindHistoryList { border: 1px solid #b9c4cf; background: #ffffff; font-size: 13px;
                                outline: none; }
QListWidget#lvFindHistoryList::item { padding: 4px 6px; }
QListWidget#lvFindHistoryList::item:selected, QListWidget#lvFindHistoryList::item:hover {
    background: #e3f2ef; color: #1b4f5a; }
QMenu { background: #ffffff; border: 1px solid #cfd7df; padding: 4px 0; }
QMenu::item { padding: 5px 28px 5px 20px; }
QMenu::item:selected { background: #e3f2ef; color: #1b4f5a; }
QMenu::separator { height: 1px; background: #e5eaee; margin: 4px 8px; }
)";

} // namespace

// A new QString is built on each call. The literal holds only ASCII, so decoding it as UTF-8 gives
// the text unchanged.
QString MainWindowStyle()
{
    return QString::fromUtf8(kStyle);
}
