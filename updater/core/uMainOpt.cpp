/*
 * Drives one update from the chain of signed descriptions to installation. Lock guards the work
 * folder. MakeDownLoadTask then loads descriptions from the server's version back to one the
 * installed version reaches, merges their files into FManager and writes the task record.
 * DownLoadAll and Setup then fetch, verify, stage and install, and they rely on the list
 * MakeDownLoadTask built. Errors land in FLastError, and FRefused marks integrity or configuration
 * refusals as distinct from plain fetch failures.
 */
#include "uMainOpt.h"

#include "uProcessUtil.h"
#include "uSignature.h"
#include "uZipInstall.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

const QString kInfoFailed = u"下载升级信息文件失败！"_s;

} // namespace

const QString kUpdateRunning = u"已有一个升级正在进行"_s;

// The manager keeps pointers to FTask and FCancel; both are members of this object, so they live
// as long as the manager.
TMainOpt::TMainOpt(const TUpdateSettings &settings, const QString &appName)
    : FConfig(settings, appName)
{
    FManager.SetTaskFile(&FTask);
    FManager.SetCancelFlag(&FCancel);
}

bool TMainOpt::Lock()
{
    // Calling Lock again while the lock is held succeeds at once.
    if (FLock && FLock->isLocked())
        return true;
    const QString temp = FConfig.WorkTemp();
    if (temp.isEmpty()) {
        FLastError = FConfig.LastError();
        return false;
    }
    // Two updaters would share one work folder; only a dead owner frees the lock.
    FLock = std::make_unique<QLockFile>(temp + u"update.lock"_s);
    FLock->setStaleLockTime(0);
    // tryLock(0) does not wait; a held lock fails immediately.
    if (FLock->tryLock(0))
        return true;
    // LockFailedError means another holder exists; any other error points at the folder itself.
    FLastError = FLock->error() == QLockFile::LockFailedError
                     ? kUpdateRunning
                     : u"无法锁定升级工作文件夹："_s + temp;
    // Dropping the QLockFile lets a later call try again from scratch.
    FLock.reset();
    return false;
}

void TMainOpt::SetEvents(const TEventManager *events)
{
    FEvents = events;
    FManager.SetEvents(events);
}

void TMainOpt::Refuse(const QString &why)
{
    FLastError = why;
    FRefused = true;
}

// The text also becomes FLastError, so callers that only read LastError still see it.
void TMainOpt::Message(const QString &text)
{
    FLastError = text;
    if (FEvents && FEvents->OnMessage)
        FEvents->OnMessage(text, 1);
}

// Fetches the description for version and then its .sig, both capped at kMaxDescriptionBytes. It
// verifies the signature against the configured public key and loads the verified bytes into cfg.
// *fetched becomes true once the description itself has arrived. A missing description is a plain
// failure, while an oversized file, a missing or invalid signature, a load error other than
// kInfoFailed or a version mismatch is a refusal.
bool TMainOpt::FetchDescription(const QString &version, TXmlCfgOpt *cfg, bool *fetched)
{
    *fetched = false;
    const QString url = FConfig.GetUpdateInfoUrl(version);
    const QString folder = FConfig.WorkFolder(u"UpdateInfo"_s);
    if (folder.isEmpty()) {
        FLastError = FConfig.LastError();
        return false;
    }
    const QString name = LastUrlPart(url);
    const QString local = folder + name;
    bool tooLarge = false;
    TDownLoadOptions capped;
    capped.MaxBytes = kMaxDescriptionBytes;
    capped.TooLarge = &tooLarge;
    auto refuseSize = [&] {
        Refuse(u"升级信息文件过大（超过 1 MB），拒绝升级："_s + name);
        return false;
    };
    if (DownLoadFile(url, local, capped) != u"1"_s) {
        if (tooLarge)
            return refuseSize();
        FLastError = kInfoFailed;
        return false;
    }
    *fetched = true;
    // tooLarge is still false after the first fetch succeeded, so here it can only reflect the
    // signature fetch.
    if (DownLoadFile(url + u".sig"_s, local + u".sig"_s, capped) != u"1"_s) {
        if (tooLarge)
            return refuseSize();
        Refuse(u"升级信息文件没有签名，拒绝升级："_s + name);
        return false;
    }
    QFile xml(local), sig(local + u".sig"_s);
    if (!xml.open(QIODevice::ReadOnly) || !sig.open(QIODevice::ReadOnly)) {
        FLastError = kInfoFailed;
        return false;
    }
    const QByteArray bytes = xml.readAll();
    // The bytes checked are exactly the bytes parsed below, so nothing read later can differ from
    // what was signed.
    if (!VerifyDetached(bytes, DecodeSignature(sig.readAll()),
                        DecodePublicKey(FConfig.Settings().PublicKey))) {
        Refuse(u"升级信息文件的签名无效，拒绝升级："_s + name);
        return false;
    }
    cfg->Path = local;
    if (!cfg->LoadFromBytes(bytes, FConfig.SetupPath(), FConfig.WorkFolder(u"UpdateFile"_s))) {
        if (cfg->Error() == kInfoFailed)
            FLastError = kInfoFailed;
        else
            Refuse(cfg->Error());
        return false;
    }
    // The comparison is textual after trimming: " 2.1 " matches "2.1", but "2.10" does not match
    // "2.1".
    if (cfg->VersionNum.trimmed() != version.trimmed()) {
        Refuse(u"升级信息文件的版本（"_s + cfg->VersionNum + u"）不是所需的版本（"_s + version +
               u"），拒绝升级"_s);
        return false;
    }
    return true;
}

// Builds FChain newest first, starting at the server's version and following DependenceNum while
// the installed version is older. For example, with installed 1.0, 3.0 depending on 2.0 and 2.0 on
// 1.0, it appends 3.0, fetches 2.0 and appends it, then stops because 1.0 is reached.
bool TMainOpt::LoadUpdateInfoChain()
{
    FChain.clear();
    FLastError.clear();
    FRefused = false;
    bool ok = false;
    const QString net = FConfig.ReadNetVersion(&ok);
    if (!ok) {
        FLastError = FConfig.LastError();
        return false;
    }
    // Refusing before any download means an update never starts without a usable key.
    if (DecodePublicKey(FConfig.Settings().PublicKey).isEmpty()) {
        Refuse(FConfig.Settings().PublicKey.isEmpty()
                   ? u"没有配置升级公钥（services.ini [update] publickey），拒绝升级"_s
                   : u"升级公钥无效（services.ini [update] publickey），拒绝升级"_s);
        return false;
    }
    const qint64 local = VersionToNumber(FConfig.LocalVer());
    auto cfg = std::make_shared<TXmlCfgOpt>();
    bool fetched = false;
    if (!FetchDescription(net, cfg.get(), &fetched))
        return false;
    // When the installed version already reaches the server's description, the call succeeds with
    // an empty chain, and nothing will be downloaded.
    if (local >= VersionToNumber(cfg->VersionNum))
        return true;
    for (;;) {
        FChain.append(cfg);
        // The chain ends at an installer description or one without a dependency.
        if (cfg->IsSetupFile.compare(u"true"_s, Qt::CaseInsensitive) == 0 ||
            cfg->DependenceNum.isEmpty())
            break;
        const QString dep = cfg->DependenceNum;
        if (local >= VersionToNumber(dep))
            break;
        // A dependency must be older, or the chain could go round for ever.
        if (VersionToNumber(dep) >= VersionToNumber(cfg->VersionNum)) {
            Refuse(u"升级信息文件的依赖版本（"_s + dep + u"）不比其版本旧，拒绝升级"_s);
            FChain.clear();
            return false;
        }
        auto next = std::make_shared<TXmlCfgOpt>();
        if (!FetchDescription(dep, next.get(), &fetched)) {
            FChain.clear();
            return false;
        }
        // A fetched dependency that the installed version already reaches is not added to the
        // chain.
        if (local >= VersionToNumber(next->VersionNum))
            break;
        cfg = next;
    }
    return true;
}

void TMainOpt::BuildDownLoadList()
{
    FManager.Clear();
    // Newer descriptions come first and AddFile keeps the first entry of each name, so a newer
    // description's file wins over an older one of the same name.
    for (const auto &cfg : std::as_const(FChain)) {
        for (const TOneFileInfo &f : std::as_const(cfg->FileList))
            FManager.AddFile(f);
    }
}

bool TMainOpt::MakeDownLoadTask()
{
    if (!LoadUpdateInfoChain())
        return false;
    BuildDownLoadList();
    const QString folder = FConfig.WorkFolder(u"UpdateTask"_s);
    if (folder.isEmpty()) {
        FLastError = FConfig.LastError();
        return false;
    }
    // The version read once at the start names the record; it is not fetched again per save.
    FTask.SetTarget(folder, FConfig.LastNetVer.isEmpty() ? u"2"_s : FConfig.LastNetVer);
    FTask.CreateTaskFile(FManager);
    return true;
}

QString TMainOpt::MainAppPath() const
{
    return FConfig.SetupPath() + u"vorn"_s;
}

bool TMainOpt::IsMainAppClosed() const
{
    return !IsProcessRunning(MainAppPath());
}

bool TMainOpt::DownLoadAll()
{
    FLastError.clear();
    FRefused = false;
    if (FManager.DownLoadAll())
        return true;
    // Each missing file is listed with its error, as in "a.zip（无法下载 …），b.zip".
    QStringList missing;
    for (const TOneFileInfo &f : std::as_const(FManager.List())) {
        if (!f.IsDownLoad)
            missing.append(f.FileName() +
                           (f.Error.isEmpty() ? QString() : u"（"_s + f.Error + u"）"_s));
    }
    FLastError = u"有些文件没有下载完成："_s + missing.join(u"，"_s);
    return false;
}

bool TMainOpt::InstallFiles()
{
    FLastError.clear();
    FRefused = false;
    // Nothing is checked or changed while the main application runs.
    if (!IsMainAppClosed()) {
        Message(u"请先退出《Vornilex》工具"_s);
        return false;
    }
    QList<TOneFileInfo> &list = FManager.List();
    const int total = int(list.size());
    // Nothing is run or extracted unless every file is the one the publisher signed.
    for (const TOneFileInfo &f : std::as_const(list)) {
        if (!f.IsDownLoad || FileSha256(f.LocalFilePath) != f.Sha256) {
            FRefused = true;
            Message(f.FileName() + u" 文件没有下载或校验值不符，拒绝安装"_s);
            return false;
        }
    }
    auto setupProgress = [this, total](const TOneFileInfo &f, bool ok, int n) {
        if (FEvents && FEvents->OnSetupProgress)
            FEvents->OnSetupProgress(f.FileName(), ok ? kSetupOk : kSetupFailed, n, total, 2);
    };

    // Every archive is checked and extracted into staging before anything changes.
    TStagedInstall staged(FConfig.SetupPath());
    QList<int> archives;
    // Walking backward stages the files of older descriptions before newer ones, because
    // BuildDownLoadList put the newest first.
    for (int i = total - 1; i >= 0; --i) {
        if (!list.at(i).IsSetupFile && list.at(i).IsDownLoad)
            archives.append(i);
    }
    int n = 0;
    for (int i : std::as_const(archives)) {
        TOneFileInfo &f = list[i];
        QString why;
        // A result below 1 stops at the first failing archive, before anything is committed.
        if (staged.StageArchive(f.LocalFilePath, f.RelDest, &why) < 1) {
            f.IsUpdated = false;
            FTask.UpdateTaskItem(f);
            setupProgress(f, false, ++n);
            Message(f.FileName() + u" 文件没有升级成功!"_s + u"（"_s + why + u"）"_s);
            return false;
        }
    }

    int installer = -1;
    // Only one installer runs: the one with the highest index, from the oldest description that
    // has one.
    for (int i = total - 1; i >= 0 && installer < 0; --i) {
        if (list.at(i).IsSetupFile)
            installer = i;
    }
    n = 0;
    if (installer >= 0) {
        TOneFileInfo &f = list[installer];
        QString why;
        // The installer runs before the staged archives are committed, so its failure leaves the
        // staged files uncommitted.
        f.IsUpdated = ShellExecAndWait(f.LocalFilePath, FConfig.SetupPath(), &why);
        FTask.UpdateTaskItem(f);
        setupProgress(f, f.IsUpdated, ++n);
        if (!f.IsUpdated) {
            Message(f.FileName() + u" 文件没有升级成功!"_s + u"（"_s + why + u"）"_s);
            return false;
        }
    }

    QString why;
    // If Commit fails, every archive is reported as failed at position n + 1.
    if (!staged.Commit(&why)) {
        for (int i : std::as_const(archives))
            setupProgress(list.at(i), false, n + 1);
        Message(u"文件没有升级成功!（"_s + why + u"）"_s);
        return false;
    }
    // Numbering continues after the installer, so positions run through both steps.
    for (int i : std::as_const(archives)) {
        TOneFileInfo &f = list[i];
        f.IsUpdated = true;
        FTask.UpdateTaskItem(f);
        setupProgress(f, true, ++n);
    }
    return true;
}

bool TMainOpt::Setup()
{
    if (!InstallFiles())
        return false;
    // The local version is written only after every file installed.
    if (!FConfig.SaveLocalVersion()) {
        Message(u"无法写入 setup.ini 中的版本"_s);
        return false;
    }
    // Work folders are removed only after full success, so a failed run keeps its downloads for
    // the next attempt.
    FConfig.RemoveWorkFolders();
    return true;
}

QString TMainOpt::GetUpdateMessage() const
{
    QStringList notes;
    // Notes follow chain order, newest first, separated by blank lines.
    for (const auto &cfg : FChain)
        notes.append(cfg->UpdateMessage);
    return notes.join(u"\n\n"_s);
}

} // namespace vx::update
