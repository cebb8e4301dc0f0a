#pragma once
// Where every file of the programs lives. The one place that builds such paths.
//
// Two layouts, chosen by what the program folder holds:
// - portable: a file "portable" in the program folder; every file lies beside
//   the programs (the folder must be writable for settings to be saved);
// - installed: the program folder is read-only (programs, shipped data and
//   dictionaries); each user's files go to the XDG base folders, in a
//   "vornilex" folder of each: settings to config, history, messages and
//   user dictionaries to data, regenerable pages to cache, the debug log to
//   state. A user file overrides the shipped file of the same name.
//
// Usage: Current() in a program; Detect() or PortableAt() where a test or a
// tool is given a folder. Read() gives the file to read, Write() the file to
// write (its folder made, a shipped default copied first so an in-place INI
// edit keeps the rest of it). Area() says which XDG folder a file name
// belongs to by its first path component; a new kind of user file joins its
// lists in AppFiles.cpp (unknown names go to Data). A file kept beside
// another (a ".bad" copy of a damaged one) is UserFile(name) + suffix.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vx {

class TAppFiles
{
public:
    enum class TLayout
    {
        Portable,
        Installed
    };
    enum class TArea
    {
        Config, // $XDG_CONFIG_HOME/vornilex: setup.ini, engine.ini, services.ini, websearch/
        Data,   // $XDG_DATA_HOME/vornilex: history.dat, msg/, sysdict/ (user dictionaries)
        Cache,  // $XDG_CACHE_HOME/vornilex: index.htm, appe/index.html
        State,  // $XDG_STATE_HOME/vornilex: debug_log.txt
    };

    // The layout programFolder asks for: portable when it holds a file
    // "portable". env supplies HOME and the XDG variables.
    static TAppFiles
    Detect(const QString &programFolder,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    // Every file in folder (the portable layout, whatever the folder holds).
    static TAppFiles PortableAt(const QString &folder);
    // The running program's: Detect(applicationDirPath()) on first use, unless
    // SetCurrent gave another. Not thread-safe on first use: call it in main().
    static const TAppFiles &Current();
    static void SetCurrent(const TAppFiles &files);

    TLayout Layout() const { return FLayout; }
    bool IsPortable() const { return FLayout == TLayout::Portable; }

    // The folder of the programs and shipped data, ending in '/'.
    QString ProgramFolder() const { return FProgram; }
    // A program or shipped file: ProgramFolder() + relative (never written
    // in the installed layout).
    QString Shipped(const QString &relative) const { return FProgram + relative; }
    // The folder of an area, ending in '/'; the program folder when portable.
    QString Folder(TArea area) const;
    // Which area a user file belongs to, by its relative name (first folder
    // or file name); unknown names are Data.
    static TArea Area(const QString &relative);

    // The user's copy of relative (it may not exist yet).
    QString UserFile(const QString &relative) const;
    // The file to read: the user's copy when it exists, else the shipped one.
    QString Read(const QString &relative) const;
    // The file to write: the user's copy, with its folder made (mode 0700 for
    // folders it creates). A shipped default is copied there first when the
    // user has no copy yet. Same as UserFile() when portable.
    QString Write(const QString &relative) const;

    // Named files, so callers need not spell them.
    QString SetupIni() const { return Read(QStringLiteral("setup.ini")); }
    QString EngineIni() const { return Read(QStringLiteral("engine.ini")); }
    QString ServicesIni() const { return Read(QStringLiteral("services.ini")); }
    QString HistoryFile() const { return Read(QStringLiteral("history.dat")); }
    QString DebugLogFolder() const { return Folder(TArea::State); }

    // Folders whose *.dat files are the local dictionaries, in load order:
    // the shipped sysdict/ and, when installed, the user's sysdict/.
    QStringList DictFolders() const;
    // Where the user's own and imported dictionaries go (made on demand by Write).
    QString UserDictFolder() const { return Folder(TArea::Data) + QStringLiteral("sysdict/"); }
    // True when a dictionary file lies in the read-only shipped folder of the
    // installed layout and must be opened read-only.
    bool IsShippedReadOnly(const QString &file) const;

    // What the autostart entry starts: the program folder's vorn when
    // portable; the launcher "vornilex" of the installation (<prefix>/bin
    // beside <prefix>/lib/vornilex), or the bare name for PATH, when installed.
    QString AutostartProgram() const;

private:
    TLayout FLayout = TLayout::Portable;
    QString FProgram;
    QString FConfig, FData, FCache, FState;
};

// The base folder of an XDG variable: its value when set and absolute, else
// HOME + fallback (".config", ".local/share", ".cache", ".local/state").
QString XdgBaseFolder(const QProcessEnvironment &env, const QString &variable,
                      const QString &fallback);

} // namespace vx
