#pragma once
// Terms in and out: a local dictionary file (languages from its header) or
// CSV lines word1,word2,nature,trade (UTF-8, no header) in, CSV or a
// dictionary file out.
#include "TermStore.h"

#include <QIODevice>
#include <QList>
#include <QString>

namespace vornterm {

// Reads FILE: a dictionary file when it is an SQLite database (then lang1/lang2
// must be 0: the header names the languages), else CSV with both languages
// given. Every term is trimmed and checked; the first bad line or entry makes
// the whole read fail with a message naming it.
bool ReadTermFile(const QString &file, int lang1, int lang2, QList<TTerm> &terms, QString *error);

// One CSV line for a term (no line end), fields quoted where needed.
QString CsvLine(const TTerm &term);

// Writes the terms of one language pair of the store to a new dictionary file.
bool ExportDictFile(TTermStore &store, int lang1, int lang2, const QString &file, qint64 &written,
                    QString *error);
// Writes them as CSV lines to an open device.
bool ExportCsv(TTermStore &store, int lang1, int lang2, QIODevice &out, qint64 &written,
               QString *error);

} // namespace vornterm
