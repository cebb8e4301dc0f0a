/*
 * Sets the captions, hints and placeholder texts of the main window and its menus from interface
 * texts looked up by key under the main form's name. Each widget is found by object name and
 * skipped when absent, so a window that lacks a control still gets the rest. LoadUIVar runs before
 * any text is looked up.
 */
#include "uApplyUITexts.h"

#include "uUI.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>

using namespace Qt::StringLiterals;

void ApplyMenuCaptions(QMenu *menu, TUI &ui, const QString &formName)
{
    if (!menu)
        return;
    for (QAction *a : menu->actions()) {
        // Separators, unnamed entries and entries whose text is "-" keep their text; a named entry
        // "mnuExit" would look up "Menu_Caption_mnuExit".
        if (a->isSeparator() || a->objectName().isEmpty() || a->text() == u"-"_s)
            continue;
        a->setText(ui.GetUIText(u"Menu_Caption_"_s + a->objectName(), formName));
    }
}

void ApplyUITexts(QWidget *form, TUI &ui, const QList<QMenu *> &menus)
{
    LoadUIVar(ui);
    const QString fn = MainFormName;
    form->setWindowTitle(ui.GetUIText(u"Form_Caption_Main"_s, fn));

    if (auto *tabs = form->findChild<QTabWidget *>(u"pcMain"_s)) {
        const std::pair<const char16_t *, const char16_t *> pages[] = {
            {u"ts_Trans", u"TS_Caption_Trans"},
            {u"ts_Dict", u"TS_Caption_Dict"},
            {u"ts_Sentence", u"TS_Caption_Sentence"},
            {u"ts_Bbs", u"TS_Caption_Bbs"},
            {u"tsToolsBox", u"TS_Caption_ToolsBox"}};
        for (const auto &[page, key] : pages) {
            // A page missing from the form gives a null pointer, indexOf then returns -1, and that
            // tab keeps its caption.
            const int index = tabs->indexOf(form->findChild<QWidget *>(QString::fromUtf16(page)));
            if (index >= 0)
                tabs->setTabText(index, ui.GetUIText(QString::fromUtf16(key), fn));
        }
    }

    const std::pair<const char16_t *, const char16_t *> hints[] = {
        {u"btnFind", u"Btn_Hint_Find"},
        {u"btnFindHistoryList", u"Btn_Hint_FindHistoryList"},
        {u"btnFindHistoryNext", u"Btn_Hint_FindHistoryNext"},
        {u"btnFindHistoryPrev", u"Btn_Hint_FindHistoryPrev"},
        {u"btnWebFind", u"Btn_Hint_WebFind"},
        {u"btnWebFindSiteList", u"Btn_Hint_WebFindSiteList"},
        {u"btnMainMenu", u"Btn_Hint_MainMenu"},
        {u"pnlLanguage", u"Pnl_Hint_Language"}};
    for (const auto &[name, key] : hints)
        if (auto *w = form->findChild<QWidget *>(QString::fromUtf16(name)))
            w->setToolTip(ui.GetUIText(QString::fromUtf16(key), fn));

    // btnFind is in both tables, so it gets a tooltip from Btn_Hint_Find and its text from
    // Btn_Caption_btnFind.
    const std::pair<const char16_t *, const char16_t *> captions[] = {
        {u"btnHome", u"Btn_Caption_btnHome"}, {u"btnFind", u"Btn_Caption_btnFind"}};
    for (const auto &[name, key] : captions)
        if (auto *b = form->findChild<QAbstractButton *>(QString::fromUtf16(name)))
            b->setText(ui.GetUIText(QString::fromUtf16(key), fn));

    if (auto *e = form->findChild<QLineEdit *>(u"edtFindKey"_s))
        e->setPlaceholderText(ui.GetUIText(u"Edt_Hint_FindKey"_s, fn));
    // The status line is set to the ready text, replacing whatever it showed before this call.
    if (auto *l = form->findChild<QLabel *>(u"stHint"_s))
        l->setText(ui.GetUIText(u"St_Caption_Ready"_s, fn));

    // Qt's layouts keep each button against its box, so the designed pixel
    // placement needs no code here.
    for (QMenu *m : menus)
        ApplyMenuCaptions(m, ui, fn);
}
