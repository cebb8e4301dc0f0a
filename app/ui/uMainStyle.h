#pragma once
// The main window's look: one style sheet for the window and its parts,
// which find their rules by object name.
#include <QString>

QString MainWindowStyle();
