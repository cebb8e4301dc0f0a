#pragma once
// Imports a dictionary of another program's format (StarDict, DSL, dictd,
// MDict) into a new dictionary file of the user's dictionary folder.
// Headless; the tool, the window and the tests share it.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace vdi {

enum class TFormat
{
    StarDict, // FILE.ifo (+ .idx[.gz], .dict[.dz], .syn, res/)
    Dsl,      // FILE.dsl or FILE.dsl.dz (+ FILE.dsl.files.zip / FILE.files.zip)
    Dictd,    // FILE.index (+ .dict[.dz])
    Mdict     // FILE.mdx (+ FILE.mdd)
};

struct TImportOptions
{
    QString Folder;    // the dictionary folder
    int Lang1 = 0;     // language of the headwords; 0: from the source or its script
    int Lang2 = 0;     // language of the definitions; 0: likewise
    QString Resources; // MDict: the .mdd file (default: beside the .mdx when present)
    // Entries done so far; called every few hundred entries, from the importing thread.
    std::function<void(qint64 entries)> Progress;
    // Set from any thread to stop: the import throws TImportCancelled.
    const std::atomic_bool *Cancel = nullptr;
};

struct TImportResult
{
    QString File; // the new dictionary file
    QString Title;
    qint64 Entries = 0;
    qint64 Resources = 0;
};

// Throws TImportError (names the file and the fault) or TImportCancelled;
// either way nothing is left in the folder.
TImportResult ImportDictionary(TFormat format, const QString &path, const TImportOptions &options);

// The format a file name stands for; false for a name no reader takes.
bool FormatOfFile(const QString &path, TFormat *format);
// File dialog filter for every format.
QString FileDialogFilter();

// LCID of a language name as DSL and StarDict headers write it ("English",
// "Chinese", "Russian", ...); 0 when unknown.
int LanguageByName(const QString &name);

} // namespace vdi
