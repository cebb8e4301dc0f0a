#pragma once
// Installing ZIP archives without ever writing outside the program folder:
// every entry name is checked before anything is written, all archives of an
// update are extracted into a staging folder inside the program folder, and
// only then moved into place; a failure on the way puts every replaced file
// back, so the folder is left as it was.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace vx::update {

// An archive entry name as a clean relative path; empty with *why set for an
// empty name, a leading "/", a backslash, a drive letter, an empty, "." or
// ".." part.
QString SafeEntryPath(const QString &name, QString *why);

class TStagedInstall
{
public:
    // root: the folder that everything stays inside (the program folder).
    explicit TStagedInstall(const QString &root);
    ~TStagedInstall();
    TStagedInstall(const TStagedInstall &) = delete;
    TStagedInstall &operator=(const TStagedInstall &) = delete;

    // Checks every entry, then extracts the archive's files into the staging
    // folder under relDest (relative to root, already clean). The number of
    // files; 0 with *error set when the archive is missing, unreadable,
    // empty or refused. A later archive's file of the same name wins.
    int StageArchive(const QString &archive, const QString &relDest, QString *error);
    // Moves every staged file into place. On failure every change is undone.
    bool Commit(QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Extracts one archive into destFolder (staged, checked, all or nothing).
// The number of files extracted; 0 on any error or for an empty archive.
int UnZipFile(const QString &archive, const QString &destFolder, QString *error = nullptr);

} // namespace vx::update
