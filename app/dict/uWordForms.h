#pragma once
// English base forms of an inflected word: irregular forms from WordNet's
// exception lists (noun.exc, verb.exc, adj.exc, adv.exc) and the regular
// suffix rules. Candidates only: the caller keeps those a dictionary holds.
#include <QHash>
#include <QString>
#include <QStringList>

class TWordForms
{
public:
    // Reads the *.exc files of the first folder that has them; false when none does.
    bool Load(const QStringList &folders);
    // Adds one exception line "inflected base [base...]" (tests, extra lists).
    void AddException(const QString &line);
    int ExceptionCount() const { return int(FExceptions.size()); }

    // Candidate base forms of a folded word, most likely first, without the
    // word itself: "went" -> go; "stopped" -> stopp, stop, stope; "didn" -> did, do.
    QStringList BaseForms(const QString &word) const;

    // The folders searched by default: <program folder>/wordnet, then the system's.
    static QStringList DefaultFolders(const QString &appPath);

private:
    void AddCandidates(const QString &word, QStringList &out, int depth) const;

    QHash<QString, QStringList> FExceptions;
};
