#pragma once
// TVornix: the main program's application object. Creating it reads setup.ini,
// history.dat, engine.ini and the toolbox list; destroying it writes the
// settings back.
#include "uDataType.h"
#include "uLog.h"

#include "AppFiles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

namespace vx {
class TIniFile;
}

// One entry of the web search menu: a site (Tag = its index in the site
// list) or a separator (Caption "-", Tag -1). The main window turns these
// into menu actions; this library holds no widgets.
struct TWebFindMenuEntry
{
    QString Caption;
    int Tag = -1;
};
using TWebFindMenu = QList<TWebFindMenuEntry>;

class TVornix
{
public:
    // Create: reads every file of the portable program folder appPath.
    explicit TVornix(const QString &appPath);
    // Create: reads the files where files places them.
    explicit TVornix(const vx::TAppFiles &files);
    // Destroy: SaveSetup; a failure there is written to the debug log.
    ~TVornix();
    TVornix(const TVornix &) = delete;
    TVornix &operator=(const TVornix &) = delete;

    void LoadSetup();
    // Writes history.dat, setup.ini and engine.ini in this order. A failed
    // write skips the later files and throws std::runtime_error.
    void SaveSetup();

    // The live history list, most recent first.
    QStringList &GetFindHistoryList() { return FFindHistoryList; }
    bool SetFindHistory(const QString &findKey, bool clearAll);

    // Slot 2 (the selection popup) reads as Alt+D while setup.ini has no line for it.
    int GetHotkey(std::uint8_t slot) const;
    static constexpr int DefaultLookupSelectionHotkey = 0x8044;
    void SetHotkey(std::uint8_t slot, int value);
    const QStringList &HotkeyList() const { return FHotkeyList; }

    bool IsAutoRunSet() const;
    void WriteAutoRun(bool enable) const;

    // Properties.
    const UserInfoRec &User() const { return FUser; }
    void SetUser(const UserInfoRec &user) { FUser = user; }
    void SetRefreshTimes(std::int32_t msgTime, std::int32_t adTime)
    {
        FRefreshServerTime = msgTime;
        FRefreshServerAdTime = adTime;
    }
    // True when setup.ini still held a password from an older version; it was
    // read into the user record and leaves the file at the next save.
    bool HasLegacyPassword() const { return FLegacyPassword; }
    // The program folder (programs and shipped data), ending in '/'.
    QString AppPath() const { return FAppPath; }
    // Where each file lives.
    const vx::TAppFiles &Files() const { return FFiles; }
    bool AutoRun() const { return FAutoRun; }
    void SetAutoRun(bool value) { FAutoRun = value; }
    bool WindowAutoMin() const { return FWindowAutoMin; }
    void SetWindowAutoMin(bool value) { FWindowAutoMin = value; }
    int UILanguage() const { return FUILanguage; }
    void SetUILanguage(int value) { FUILanguage = value; }
    int WorkLanguage() const { return FWorkLanguage; }
    void SetWorkLanguage(int value) { FWorkLanguage = value; }
    int RefreshServerMsgTime() const { return FRefreshServerTime; }
    int RefreshServerAdTime() const { return FRefreshServerAdTime; }
    bool SavePwd() const { return FSavePwd; }
    void SetSavePwd(bool value) { FSavePwd = value; }
    bool AutoLogin() const { return FAutoLogin; }
    void SetAutoLogin(bool value) { FAutoLogin = value; }
    // The selection popup: its size, and whether a selection opens it by
    // itself while a modifier is held (0 none, 1 Ctrl, 2 Alt, 3 Shift).
    struct TPopupSetup
    {
        int Width = 420;
        int Height = 320;
        bool SelectLookup = false;
        int SelectModifier = 0;
    };
    const TPopupSetup &PopupSetup() const { return FPopup; }
    void SetPopupSetup(const TPopupSetup &value) { FPopup = value; }
    int WebFindSelected() const { return FWebFindSelected; }
    void SetWebFindSelected(int value) { FWebFindSelected = value; }

    // Engine registry.
    int EngineCount() const { return int(FEngineList.size()); }
    // Index must be below EngineCount().
    TEngineInfo GetEngine(int index) const { return FEngineList.at(index); }
    void SetEngine(int index, const TEngineInfo &engine) { FEngineList[index] = engine; }
    // First entry of this kind whose code is the same text (ASCII case folded).
    // Leaves engine untouched and answers false when there is none.
    bool FindEngine(const QString &code, TEngineType kind, TEngineInfo &engine) const;
    // Merges one engine: an entry of the same code (case counts) and kind is
    // updated but keeps its Active flag and place; otherwise it is appended.
    bool InitEngineInEngineList(const TEngineInfo &engine);
    // Writes the registry to engine.ini in the program folder (the argument
    // is not used). False when the file cannot be written.
    bool SaveEngineSetup(const QString &engineFile = QString());
    void LoadEngineSetup();

    // Web search sites.
    int WebFindCount() const { return int(FWebFindList.size()); }
    // False and info untouched for an index outside the list.
    bool GetWebFind(int index, TWebFindInfo &info) const;
    // Reloads websearch/websearch.txt; returns the menu entries in order.
    TWebFindMenu LoadWebFindData();

    // Toolbox.
    const TToolsList &ToolsList() const { return FToolsList; }
    void LoadToolsList(const QString &folder);
    // Writes appe/index.html; throws std::runtime_error when it cannot.
    void BuildToolsPage();

    // Settings of the shared web-dictionary server, used as they are. The
    // password digest lives in the secret store, never in setup.ini.
    TWebDictInfo WebDictInfo;
    // Puts WebDictInfo.Password into the secret store unless it is already
    // there. False when there is no store (or it refused): the digest then
    // lives for this session only. SaveSetup calls it too.
    bool StoreWebDictPassword();
    // True when the store holds the current digest.
    bool WebDictPasswordStored() const
    {
        return FStoredWebDictPassword && *FStoredWebDictPassword == WebDictInfo.Password;
    }
    // The entry name in the secret store (one per program folder).
    QString WebDictSecretKey() const;
    // True once the secret store has answered the question asked at start
    // (or none was asked). Until then the digest is setup.ini's, if any:
    // start and lookups never wait for the store.
    bool SecretStoreAnswered() const { return !FSecretAsked; }

private:
    vx::TAppFiles FFiles;
    QString FAppPath;
    QStringList FFindHistoryList;
    TToolsList FToolsList;
    TEngineList FEngineList;
    QStringList FPostSL;
    UserInfoRec FUser;
    bool FSavePwd = false;
    bool FAutoLogin = false;
    bool FLegacyPassword = false;
    std::int32_t FRefreshServerTime = 0;
    std::int32_t FRefreshServerAdTime = 0;
    bool FAutoRun = false;
    TWebFindList FWebFindList;
    std::int32_t FWebFindSelected = 0;
    std::int32_t FUILanguage = 2052;
    std::int32_t FWorkLanguage = 1033;
    QStringList FHotkeyList;
    bool FWindowAutoMin = false;
    TPopupSetup FPopup;
    // What the secret store holds for the digest; nothing when unknown.
    std::optional<QString> FStoredWebDictPassword;
    // The store's answer to the question asked at start is still out.
    bool FSecretAsked = false;
    // Lets a late answer of the store see that this object is gone.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// The engines of an engine.ini file, in its section order; a missing file
// gives an empty list. Programs without an application object read it here.
TEngineList ReadEngineSetup(const QString &engineIni);
// The same from a file already read.
TEngineList ReadEngineSetup(const vx::TIniFile &ini);

// The single application object, set by the main window after creating it.
extern TVornix *AppObject;
