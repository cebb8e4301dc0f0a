#pragma once
// What the updater knows before it downloads anything: the program folder and
// its recorded version, the update folder on the product server, the version
// numbering rule, the server's newest version and the local work folders.
#include "ProgramInfo.h"

#include <QString>

namespace vx::update {

// Where one run of the updater works. Read from the program folder's
// services.ini by FromProgramFolder; tests fill it themselves.
struct TUpdateSettings
{
    QString ProgramFolder; // the folder of vorn and update
    QString ProductServer; // scheme://host[:port]; no scheme means http
    QString PublicKey;     // standard Base64 of the 32-byte Ed25519 key; empty: none
    QString WorkRoot;      // private folder that holds UpdateTemp/

    static TUpdateSettings FromProgramFolder(const QString &folder);
    // <temp>/vornilex-update-<uid>: this user's own, like the per-user temp folder
    // the updater had on its first platform.
    static QString DefaultWorkRoot();
};

// The version numbering is the programs' own (ProgramInfo.h).
using vx::VersionToNumber;
// base + "/" + name with doubled slashes collapsed, the scheme's "//" kept.
QString JoinUrl(const QString &base, const QString &name);
// "2.2.9" -> "2_2_9"
QString VersionForFileName(const QString &version);
// The text after the last "/".
QString LastUrlPart(const QString &url);

class TSysConfig
{
public:
    explicit TSysConfig(const TUpdateSettings &settings,
                        const QString &appName = QStringLiteral("Standard"));

    QString LastNetVer; // newest version last read from the server
    QString CurrAppName;

    const TUpdateSettings &Settings() const { return FSettings; }
    // The program folder (canonical), with a trailing "/".
    QString SetupPath() const { return FSetupPath; }
    // Product server + "/update/"; empty when no server is configured.
    QString UpdateUrlHost() const;
    // setup.ini [ver] vorn; "0" when absent.
    QString LocalVer() const;
    // Fetches the version file; the newest version, "2" when the file names none.
    // ok=false when the version file could not be fetched.
    QString ReadNetVersion(bool *ok = nullptr);
    // Writes LastNetVer to setup.ini when not empty.
    bool SaveLocalVersion();
    // 0: the server has a newer version; 1: same; 2: the local one is newer.
    // Fetches the version file again; ok=false when that failed.
    int CompareVersion(bool *ok = nullptr);
    QString GetUpdateInfoUrl(const QString &version) const;

    // The work folders UpdateInfo/, UpdateFile/, UpdateTask/ (with a trailing
    // "/"), created with their parents on first use; empty when the private work
    // root cannot be made safe.
    QString WorkFolder(const QString &name) const;
    QString WorkTemp() const; // .../UpdateTemp/
    // Removes UpdateInfo, UpdateFile and UpdateTask with their contents.
    bool RemoveWorkFolders() const;
    // Why the last ReadNetVersion or WorkFolder failed.
    QString LastError() const { return FLastError; }

private:
    TUpdateSettings FSettings;
    QString FSetupPath;
    mutable QString FLastError;
};

} // namespace vx::update
