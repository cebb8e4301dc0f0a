/*
 * Builds icons from the program folder and flat tool buttons. appPath is joined as is, so it must
 * end with '/'.
 */
#include "uToolButton.h"

#include <QToolButton>

using namespace Qt::StringLiterals;

QIcon ProgramIcon(const QString &appPath, const QString &name)
{
    return QIcon(appPath + u"icons/"_s + name + u".svg"_s);
}

QToolButton *ToolButton(const QIcon &icon, const QString &tip, QWidget *parent)
{
    // The parent widget owns the new button.
    auto *b = new QToolButton(parent);
    b->setIcon(icon);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
