/*
 * TVornix loads the program's settings when it is constructed and saves them when it is destroyed.
 * history.dat, setup.ini and engine.ini are read once into memory through startFileBytes.
 * SaveSetup writes them back and throws on a failed write, which the destructor catches and logs.
 * The shared dictionary password never goes into setup.ini: LoadSetup asks the secret store for it
 * in the background, and StoreWebDictPassword writes it back only when it differs from what the
 * store answered. Hotkeys are kept as name=value lines, engines as a list keyed by code and kind,
 * and each load of the tools list rebuilds its HTML page.
 */
#include "uUnit.h"

#include "uDamagedFile.h"
#include "uSecretStore.h"

#include "IniFile.h"
#include "ProgramInfo.h"
#include "TextFile.h"
#include "TextRules.h"
#include "uRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

// The destructor clears this when it points at the object being destroyed.
TVornix *AppObject = nullptr;

namespace {

const QString kVersion = QString::fromLatin1(vx::ProgramVersion());

struct SectionKind
{
    QString Section;
    TEngineType Kind;
};

// Maps each engine kind to its engine.ini section; ReadEngineSetup reads the sections in this
// order.
const SectionKind kEngineSections[] = {
    {u"TextTS"_s, TEngineType::etTrans},
    {u"DictTS"_s, TEngineType::etDict},
    {u"ExamTS"_s, TEngineType::etExample},
    {u"SysDict"_s, TEngineType::etUserDict},
};

// Section of engine.ini that holds each example engine's count, keyed by engine code.
const QString kExamCount = u"ExamReturnMaxCount"_s;

// A settings file's bytes, read once: the user's copy when undamaged, else
// the shipped default (installed layout). A damaged copy of the user's is set
// aside whole and the defaults used; the save at the end then writes a new
// file beside the kept one.
std::optional<QByteArray> startFileBytes(const vx::TAppFiles &files, const QString &name)
{
    const QString user = files.UserFile(name);
    bool damaged = false;
    // ReadUndamagedText sets damaged when the user's copy exists but fails its check.
    if (auto bytes = ReadUndamagedText(user, &damaged))
        return bytes;
    // A copy that cannot be read stands: its settings are not replaced.
    if (files.IsPortable() || (!damaged && QFileInfo::exists(user)))
        return std::nullopt;
    // Reached only in the installed layout, when the user's file is missing or damaged. A shipped
    // file that cannot be opened also gives nothing.
    QFile shipped(files.Shipped(name));
    if (!shipped.open(QIODevice::ReadOnly))
        return std::nullopt;
    return shipped.readAll();
}

// A settings file read once into memory; empty (its defaults) when it has no
// undamaged bytes. Only read: the saves open the file to write themselves.
std::unique_ptr<vx::TIniFile> startIni(const vx::TAppFiles &files, const QString &name)
{
    // The ini gets no file name: it only holds the bytes in memory, so nothing written to it could
    // reach a file.
    auto ini = std::make_unique<vx::TIniFile>(QString());
    if (const auto bytes = startFileBytes(files, name))
        ini->SetFileBytes(*bytes);
    return ini;
}

QString sectionOf(TEngineType kind)
{
    for (const SectionKind &s : kEngineSections) {
        if (s.Kind == kind)
            return s.Section;
    }
    return QString();
}

// "name=value" split at the first "="; no "=" gives an empty name.
void splitNameValue(const QString &line, QString *name, QString *value)
{
    // "a=b=c" gives the name "a" and the value "b=c".
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        name->clear();
        *value = line;
        return;
    }
    *name = line.left(eq);
    *value = line.mid(eq + 1);
}

[[noreturn]] void failWrite(const QString &path)
{
    // The message is UTF-8 with native separators; the destructor's catch turns it into a log
    // line.
    throw std::runtime_error(
        QString(u"Cannot write "_s + QDir::toNativeSeparators(path)).toUtf8().toStdString());
}

} // namespace

// A bare program path means the portable layout rooted at that path.
TVornix::TVornix(const QString &appPath) : TVornix(vx::TAppFiles::PortableAt(appPath)) {}

TVornix::TVornix(const vx::TAppFiles &files) : FFiles(files)
{
    FAppPath = FFiles.ProgramFolder();
    // LoadSetup runs first, so DebugMode is already set when the catch below logs.
    LoadSetup();
    // A program folder without a toolbox must not take the application
    // object down with it: the failure is only logged.
    try {
        LoadToolsList(FAppPath);
    } catch (const std::exception &e) {
        Log(u"Error:"_s + QString::fromUtf8(e.what()));
    }
}

TVornix::~TVornix()
{
    try {
        SaveSetup();
    } catch (const std::exception &e) {
        Log(u"Error:"_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(u"Error:"_s);
    }
    if (AppObject == this)
        AppObject = nullptr;
}

void TVornix::LoadSetup()
{
    // No bytes (unreadable, or damaged with no default) leaves the history as it was.
    if (const auto history = startFileBytes(FFiles, u"history.dat"_s))
        FFindHistoryList = vx::SplitLines(vx::DecodeText(*history));

    const std::unique_ptr<vx::TIniFile> setupIni = startIni(FFiles, u"setup.ini"_s);
    const vx::TIniFile &ini = *setupIni;
    // Autostart is read from the entry file itself, not from setup.ini.
    FAutoRun = IsAutoRunSet();
    const QString setup = u"setup"_s;
    // Log writes nothing until this line turns DebugMode on.
    DebugMode = ini.ReadBool(setup, u"Debug"_s, false);
    FSavePwd = ini.ReadBool(setup, u"savepassword"_s, false);
    FAutoLogin = ini.ReadBool(setup, u"autologin"_s, false);
    FWindowAutoMin = ini.ReadBool(setup, u"WindowAutoMin"_s, false);
    FUser.Mail = ini.ReadString(setup, u"mail"_s, QString());
    const QString storedPwd = ini.ReadString(setup, u"password"_s, QString());
    FWebFindSelected = ini.ReadInteger(setup, u"WebFindSelectIndex"_s, 0);
    FUILanguage = ini.ReadInteger(setup, u"UILanguage"_s, 2052);
    FWorkLanguage = ini.ReadInteger(setup, u"WorkLanguage"_s, 1033);

    FHotkeyList = ini.ReadSectionValues(u"Hotkey"_s);
    const QString popup = u"Popup"_s;
    // Out-of-range sizes are pulled into bounds, e.g. a Width of 9000 becomes 4000 and 50 becomes
    // 200.
    FPopup.Width = std::clamp(ini.ReadInteger(popup, u"Width"_s, 420), 200, 4000);
    FPopup.Height = std::clamp(ini.ReadInteger(popup, u"Height"_s, 320), 120, 4000);
    FPopup.SelectLookup = ini.ReadBool(popup, u"SelectLookup"_s, false);
    FPopup.SelectModifier = std::clamp(ini.ReadInteger(popup, u"SelectModifier"_s, 0), 0, 3);

    const QString webdict = u"webdict"_s;
    WebDictInfo.ServerURL = ini.ReadString(webdict, u"ServerURL"_s, QString());
    WebDictInfo.LoginName = ini.ReadString(webdict, u"LoginName"_s, QString());
    // An older setup.ini may still hold the digest; it moves to the secret
    // store on the next save. The store's value wins over it.
    WebDictInfo.Password = ini.ReadString(webdict, u"Password"_s, QString());
    WebDictInfo.Active = ini.ReadBool(webdict, u"Active"_s, false);
    // Cleared so the store's earlier answer is not taken as known.
    FStoredWebDictPassword.reset();
    FSecretAsked = false;
    // Only a configured shared dictionary asks the store: a user who never
    // set one up is never prompted by it. The store is asked in the
    // background: a hung store must not hold up the start.
    ISecretStore *store = SecretStore();
    if (store && (WebDictInfo.Active || !WebDictInfo.ServerURL.isEmpty())) {
        FSecretAsked = true;
        // The callback may run after this object is gone; the expired weak pointer makes it do
        // nothing then.
        const std::weak_ptr<int> alive = FAlive;
        const QString fromFile = WebDictInfo.Password;
        store->ReadLater(WebDictSecretKey(), [this, alive, fromFile](std::optional<QString> v) {
            if (alive.expired() || !FSecretAsked)
                return;
            FSecretAsked = false;
            // Kept even when empty or absent, so StoreWebDictPassword can skip writing back a
            // value the store already holds.
            FStoredWebDictPassword = v;
            // A digest the user set meanwhile wins over the stored one.
            if (v && !v->isEmpty() && WebDictInfo.Password == fromFile)
                WebDictInfo.Password = *v;
        });
    }

    LoadEngineSetup();

    // An old hex-encoded password in setup.ini is taken once; SaveSetup then writes the key back
    // empty.
    FLegacyPassword = !storedPwd.isEmpty();
    if (FLegacyPassword)
        FUser.Pwd = vx::DecodeHexText(storedPwd);
}

void TVornix::SaveSetup()
{
    // history.dat is written first, so its failure throws before setup.ini or engine.ini is
    // touched.
    const QString historyFile = FFiles.Write(u"history.dat"_s);
    if (!vx::WriteAnsiLines(historyFile, FFindHistoryList))
        failWrite(historyFile);

    vx::TIniFile ini(FFiles.Write(u"setup.ini"_s));
    // The mail address is kept only while savepassword is on; otherwise it is written blank.
    const QString mail = FSavePwd ? FUser.Mail : QString();
    const QString setup = u"setup"_s;
    ini.WriteBool(setup, u"savepassword"_s, FSavePwd);
    ini.WriteBool(setup, u"autologin"_s, FAutoLogin);
    ini.WriteString(setup, u"mail"_s, mail);
    // The password lives in the desktop's secret store, never in this file.
    ini.WriteString(setup, u"password"_s, QString());
    ini.WriteBool(setup, u"WindowAutoMin"_s, FWindowAutoMin);
    // The updater records the version it installed; an update that left vorn
    // itself alone must not be undone here, or it is offered again for ever.
    const QString recorded = ini.ReadString(u"ver"_s, u"vorn"_s, QString()).trimmed();
    // The recorded version is only ever raised, never lowered.
    if (vx::VersionToNumber(recorded) < vx::VersionToNumber(kVersion))
        ini.WriteString(u"ver"_s, u"vorn"_s, kVersion);
    ini.WriteInteger(setup, u"WebFindSelectIndex"_s, FWebFindSelected);
    ini.WriteInteger(setup, u"UILanguage"_s, FUILanguage);
    ini.WriteInteger(setup, u"WorkLanguage"_s, FWorkLanguage);

    // A name listed twice is written once, with the value GetHotkey uses (the
    // first); writing both would leave the last one in effect next time.
    QStringList written;
    for (const QString &line : std::as_const(FHotkeyList)) {
        QString name, value;
        splitNameValue(line, &name, &value);
        // Names are matched without regard to case, so "2=5" followed by "2=7" writes 2=5 only.
        // Lines with no name are dropped.
        if (name.isEmpty() || written.contains(name, Qt::CaseInsensitive))
            continue;
        written.append(name);
        ini.WriteString(u"Hotkey"_s, name, value);
    }
    const QString popup = u"Popup"_s;
    ini.WriteInteger(popup, u"Width"_s, FPopup.Width);
    ini.WriteInteger(popup, u"Height"_s, FPopup.Height);
    ini.WriteBool(popup, u"SelectLookup"_s, FPopup.SelectLookup);
    ini.WriteInteger(popup, u"SelectModifier"_s, FPopup.SelectModifier);

    const QString webdict = u"webdict"_s;
    ini.WriteString(webdict, u"ServerURL"_s, WebDictInfo.ServerURL);
    ini.WriteString(webdict, u"LoginName"_s, WebDictInfo.LoginName);
    // The digest is what the server accepts, so it never goes into the file.
    ini.WriteString(webdict, u"Password"_s, QString());
    ini.WriteBool(webdict, u"Active"_s, WebDictInfo.Active);
    // Done before UpdateFile; its result does not stop the save.
    StoreWebDictPassword();
    if (!ini.UpdateFile())
        failWrite(ini.FileName());

    // engine.ini comes last, so its failure leaves history.dat and setup.ini already written.
    if (!SaveEngineSetup())
        failWrite(FFiles.UserFile(u"engine.ini"_s));
}

QString TVornix::WebDictSecretKey() const
{
    // The key includes the program folder, so separate installs keep separate passwords.
    return u"webdict@"_s + FAppPath;
}

bool TVornix::StoreWebDictPassword()
{
    // An empty digest is never stored, and reports false.
    if (WebDictInfo.Password.isEmpty())
        return false;
    // A digest equal to the store's answer needs no write.
    if (FStoredWebDictPassword && *FStoredWebDictPassword == WebDictInfo.Password)
        return true;
    ISecretStore *store = SecretStore();
    if (store && store->Write(WebDictSecretKey(), WebDictInfo.Password)) {
        FStoredWebDictPassword = WebDictInfo.Password;
        return true;
    }
    Log(u"No secret store: the shared dictionary password is kept for this session only"_s);
    return false;
}

bool TVornix::SetFindHistory(const QString &findKey, bool clearAll)
{
    if (clearAll)
        FFindHistoryList.clear();
    // A blank key is not added, although clearAll has already emptied the list.
    if (vx::Trim(findKey).isEmpty())
        return false;
    // An entry equal apart from case is removed, and the new spelling moves to the front:
    // ["Apple","pear"] plus "apple" gives ["apple","pear"].
    for (qsizetype i = 0; i < FFindHistoryList.size(); ++i) {
        if (FFindHistoryList.at(i).compare(findKey, Qt::CaseInsensitive) == 0) {
            FFindHistoryList.removeAt(i);
            break;
        }
    }
    FFindHistoryList.insert(0, findKey);
    return true;
}

int TVornix::GetHotkey(std::uint8_t slot) const
{
    const QString want = QString::number(slot);
    for (const QString &line : FHotkeyList) {
        QString name, value;
        splitNameValue(line, &name, &value);
        if (name.compare(want, Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int v = vx::ParseIniInteger(value, &ok);
            // The first line with this slot's name decides; a value that does not parse gives 0,
            // not the default.
            return ok ? v : 0;
        }
    }
    // A slot with no line gives 0, except slot 2, which has its own default.
    return slot == 2 ? DefaultLookupSelectionHotkey : 0;
}

void TVornix::SetHotkey(std::uint8_t slot, int value)
{
    const QString want = QString::number(slot);
    const QString line = want + u'=' + QString::number(value);
    for (QString &existing : FHotkeyList) {
        QString name, old;
        splitNameValue(existing, &name, &old);
        if (name.compare(want, Qt::CaseInsensitive) == 0) {
            // Only the first line with a matching name is replaced, the same one GetHotkey reads.
            existing = line;
            return;
        }
    }
    FHotkeyList.append(line);
}

bool TVornix::IsAutoRunSet() const
{
    // The :: reaches the free function rather than calling this method again.
    return ::IsAutoRunSet();
}

void TVornix::WriteAutoRun(bool enable) const
{
    ::WriteAutoRunProgram(enable, FFiles.AutostartProgram());
}

bool TVornix::FindEngine(const QString &code, TEngineType kind, TEngineInfo &engine) const
{
    for (const TEngineInfo &e : FEngineList) {
        // The kind must match exactly; the code is compared by SameText. The first match is copied
        // out.
        if (e.EngineType == kind && vx::SameText(e.EngineCode, code)) {
            engine = e;
            return true;
        }
    }
    return false;
}

bool TVornix::InitEngineInEngineList(const TEngineInfo &engine)
{
    for (TEngineInfo &e : FEngineList) {
        // Unlike FindEngine, the code must match exactly here. An existing entry takes the new
        // details but keeps its Active flag; otherwise the engine is appended. The result is true
        // either way.
        if (e.EngineCode == engine.EngineCode && e.EngineType == engine.EngineType) {
            const bool active = e.Active; // the user's choice from engine.ini wins
            e = engine;
            e.Active = active;
            return true;
        }
    }
    FEngineList.append(engine);
    return true;
}

bool TVornix::SaveEngineSetup(const QString &)
{
    const QString file = FFiles.Write(u"engine.ini"_s);
    vx::TIniFile ini(file);
    for (const TEngineInfo &e : std::as_const(FEngineList)) {
        if (e.EngineType == TEngineType::etExample)
            ini.WriteInteger(kExamCount, e.EngineCode, e.MaxReturnCount);
        const QString section = sectionOf(e.EngineType);
        if (section.isEmpty())
            continue;
        // Stored as "Name|1" or "Name|0".
        ini.WriteString(section, e.EngineCode, e.EngineName + u'|' + (e.Active ? u"1"_s : u"0"_s));
    }
    // An empty registry still leaves the file behind, as the other settings do.
    if (!ini.IsModified() && !QFileInfo::exists(file))
        return vx::WriteFileAtomic(file, QByteArray());
    return ini.UpdateFile();
}

TEngineList ReadEngineSetup(const QString &engineIni)
{
    return ReadEngineSetup(vx::TIniFile(engineIni));
}

TEngineList ReadEngineSetup(const vx::TIniFile &ini)
{
    TEngineList engines;
    for (const SectionKind &s : kEngineSections) {
        for (const QString &line : ini.ReadSectionValues(s.Section)) {
            TEngineInfo e;
            QString value;
            splitNameValue(line, &e.EngineCode, &value);
            const qsizetype bar = value.indexOf(u'|');
            // "Name" with no bar counts as active. "Name|1|x" is cut to the flag "1" and is
            // active, while "Name|0" or any other flag is inactive.
            if (bar < 0) {
                e.EngineName = value;
                e.Active = true;
            } else {
                e.EngineName = value.left(bar);
                QString flag = value.mid(bar + 1);
                const qsizetype bar2 = flag.indexOf(u'|');
                if (bar2 >= 0)
                    flag.truncate(bar2);
                e.Active = flag == u"1"_s;
            }
            e.EngineType = s.Kind;
            // Every engine starts with 10; example engines then read their own count from the
            // count section, still 10 when none is given.
            e.MaxReturnCount = 10;
            engines.append(e);
        }
    }
    for (TEngineInfo &e : engines) {
        if (e.EngineType == TEngineType::etExample)
            e.MaxReturnCount = ini.ReadInteger(kExamCount, e.EngineCode, 10);
    }
    return engines;
}

void TVornix::LoadEngineSetup()
{
    // The temporary ini lives until the end of this statement, long enough to be read.
    FEngineList = ReadEngineSetup(*startIni(FFiles, u"engine.ini"_s));
}

bool TVornix::GetWebFind(int index, TWebFindInfo &info) const
{
    if (index < 0 || index >= FWebFindList.size())
        return false;
    info = FWebFindList.at(index);
    return true;
}

TWebFindMenu TVornix::LoadWebFindData()
{
    TWebFindMenu menu;
    FWebFindList.clear();
    // A missing file leaves both the list and the menu empty.
    const QString file = FFiles.Read(u"websearch/websearch.txt"_s);
    if (!QFileInfo::exists(file))
        return menu;
    for (const QString &raw : vx::ReadTextLines(file)) {
        const QString line = vx::Trim(raw);
        if (line.isEmpty())
            continue;
        if (line == u"--"_s) {
            // A "--" line becomes a menu separator with index -1 and adds no site.
            menu.append({u"-"_s, -1});
            continue;
        }
        const QStringList fields = line.split(u',');
        TWebFindInfo site;
        site.WebName = fields.value(0);
        site.WebURL = fields.value(1);
        bool ok = false;
        const int encode = vx::ParseIniInteger(fields.value(2), &ok);
        // A missing or unparseable third field gives an Encode of 0.
        site.Encode = ok ? encode : 0;
        FWebFindList.append(site);
        // Lines with fewer than three fields are still stored in the list but get no menu item.
        // Menu indexes are list positions, so a later site may have a higher index than its menu
        // position.
        if (fields.size() >= 3)
            menu.append({site.WebName, int(FWebFindList.size() - 1)});
    }
    return menu;
}

void TVornix::LoadToolsList(const QString &folder)
{
    QString base = folder;
    // A folder given without a trailing slash gets one.
    if (!base.endsWith(u'/'))
        base += u'/';
    const vx::TIniFile ini(base + u"appe/applist.ini"_s);
    const QStringList sections = ini.ReadSections();
    FToolsList.clear();
    for (const QString &section : sections) {
        TToolsInfo t;
        t.Name = ini.ReadString(section, u"name"_s, QString());
        t.Path = ini.ReadString(section, u"path"_s, QString());
        // toolstype 1 means a web tool; any other value, or no value, means an app.
        t.ToolsType = ini.ReadInteger(section, u"toolstype"_s, 0) == 1 ? TToolsType::ttWeb
                                                                       : TToolsType::ttApp;
        FToolsList.append(t);
    }
    // The page is rebuilt on each load; a failed write throws, and the constructor logs it.
    BuildToolsPage();
}

void TVornix::BuildToolsPage()
{
    QStringList lines;
    const QString mod = FFiles.Shipped(u"appe/index.mod"_s);
    const bool framed = QFileInfo::exists(mod);
    // Without the shipped index.mod the entries are written bare, with no page frame or list
    // around them.
    if (framed) {
        lines = vx::ReadTextLines(mod);
        lines.append(u"<center><ul id=\"biaoge\">"_s);
    }
    for (const TToolsInfo &t : std::as_const(FToolsList)) {
        const QString entry = u"<a href=\""_s + t.Path + u"/index.html\"><img src=\""_s + t.Path +
                              u"/logo24.png\" border=\"0\" title=\""_s + t.Name + u"\">"_s +
                              t.Name + u"</a>"_s;
        lines.append(framed ? u"<li>"_s + entry + u"</li>"_s : entry);
    }
    if (framed)
        lines.append(u"</ul></center>"_s);
    const QString page = FFiles.Write(u"appe/index.html"_s);
    if (!vx::WriteAnsiLines(page, lines))
        failWrite(page);
}
