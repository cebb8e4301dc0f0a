#pragma once
// `vorndict lookup`: the dictionary tab's answers on the command line.
#include "uDictLookup.h"

#include <QString>
#include <QStringList>

namespace vorndict {

// One JSON object on one line: query, form, entries (dict, word, meaning,
// nature) in display order, and suggestions when nothing was found.
QString AnswerJson(const TLookupAnswer &answer);
// The same answer as readable lines for a terminal.
QString AnswerText(const TLookupAnswer &answer);

// Runs the command (arguments after "lookup"); returns the exit code.
int RunLookup(const QStringList &argv);

} // namespace vorndict
