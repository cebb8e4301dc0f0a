#pragma once
// The dialogs' message boxes (caption "提示"), behind a hook so tests can
// answer them without a person at the screen.
#include <QMessageBox>
#include <QString>

#include <functional>

// Shows text with the icon; for a question the answer is Yes or No.
// Answers the button pressed (Ok for information boxes).
QMessageBox::StandardButton ShowHint(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                     bool yesNo = false);

// Replaces the message boxes (tests); an empty function restores them.
using THintHook = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString &)>;
void SetHintHook(THintHook hook);
