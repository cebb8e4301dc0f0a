/*
 * Shows the dialogs' message boxes, unless a hook is set; then the hook gets the icon and text,
 * and its answer is returned.
 */
#include "uDialogMessage.h"

using namespace Qt::StringLiterals;

namespace {
THintHook &Hook()
{
    static THintHook hook;
    return hook;
}
} // namespace

QMessageBox::StandardButton ShowHint(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                     bool yesNo)
{
    if (Hook())
        return Hook()(icon, text);
    QMessageBox box(icon, u"提示"_s, text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    return QMessageBox::StandardButton(box.exec());
}

void SetHintHook(THintHook hook)
{
    Hook() = std::move(hook);
}
