/*
 * A tool button that pops up a menu of the work languages at its top-left corner. Each menu entry
 * carries the language's Lcid as data. Choosing an entry names it on the button and, once Attach
 * has supplied the application, stores the language there.
 */
#include "uLanguagePanel.h"

#include "uQueryFlow.h"
#include "uToolButton.h"
#include "uUnit.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

TLanguagePanel::TLanguagePanel(const QString &appPath, QWidget *window, QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(u"pnlLanguage"_s);
    setIcon(ProgramIcon(appPath, u"language"_s));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFixedSize(161, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(u"选择外语"_s);

    pmLanguage = new QMenu(window);
    for (const vq::TWorkLanguage &lang : vq::WorkLanguages()) {
        QAction *a = pmLanguage->addAction(lang.Caption);
        a->setObjectName(lang.Name);
        a->setData(lang.Lcid);
    }
    connect(pmLanguage, &QMenu::triggered, this, &TLanguagePanel::Choose);
    connect(this, &QToolButton::clicked, this,
            [this] { pmLanguage->popup(mapToGlobal(QPoint(0, 0))); });
}

void TLanguagePanel::Attach(TVornix &app)
{
    FApp = &app;
    // The index WorkLanguageEntry gives for the stored language must be a valid position among the
    // menu's actions.
    Choose(pmLanguage->actions().at(vq::WorkLanguageEntry(app.WorkLanguage())));
}

void TLanguagePanel::Choose(QAction *entry)
{
    // Before Attach there is no application, so a choice only renames the button.
    if (FApp)
        FApp->SetWorkLanguage(entry->data().toInt());
    setText(entry->text());
}
