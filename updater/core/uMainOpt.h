#pragma once
// The updater's main object: the chain of signed descriptions from the
// server's newest version back to the installed one, the download list, the
// task record and the installation.
#include "uDownLoad.h"
#include "uSetupTaskFile.h"
#include "uSysConfig.h"
#include "uXmlCfgOpt.h"

#include <QList>
#include <QLockFile>
#include <atomic>
#include <memory>

namespace vx::update {

class TMainOpt
{
public:
    explicit TMainOpt(const TUpdateSettings &settings,
                      const QString &appName = QStringLiteral("Standard"));

    TSysConfig &Config() { return FConfig; }
    TDownLoadManager &Manager() { return FManager; }
    TSetupTaskFile &TaskFile() { return FTask; }
    // Newest first.
    const QList<std::shared_ptr<TXmlCfgOpt>> &Chain() const { return FChain; }

    void SetEvents(const TEventManager *events);
    // Set from any thread (the window's close box) to abort the running fetch.
    std::atomic_bool &Cancel() { return FCancel; }
    // How long the main program gets to end after SIGTERM.
    void SetKillGraceMs(int ms) { FKillGraceMs = ms; }
    int KillGraceMs() const { return FKillGraceMs; }

    // Takes the work folder for this run, held until this object ends. False
    // (LastError() says why) when another updater holds it or there is no
    // work folder.
    bool Lock();

    // Builds the chain of verified descriptions. False when the first
    // description cannot be fetched, or (LastError() set) when one is
    // unreadable or refused.
    bool LoadUpdateInfoChain();
    bool MakeDownLoadTask();
    void BuildDownLoadList();
    // LastError() names the files that are missing.
    bool DownLoadAll();
    bool InstallFiles();
    bool Setup();
    bool IsMainAppClosed() const;
    QString MainAppPath() const;
    // The release notes of the chain, newest first, an empty line between them.
    QString GetUpdateMessage() const;

    QString LastError() const { return FLastError; }
    // The last failure was a refusal (signature, digest, unsafe path), not a
    // network problem: the user is told even when the check was quiet.
    bool LastErrorIsRefusal() const { return FRefused; }

private:
    // Fetches, verifies and parses the description of version into cfg.
    bool FetchDescription(const QString &version, TXmlCfgOpt *cfg, bool *fetched);
    void Refuse(const QString &why);
    void Message(const QString &text);

    TSysConfig FConfig;
    TDownLoadManager FManager;
    TSetupTaskFile FTask;
    QList<std::shared_ptr<TXmlCfgOpt>> FChain;
    const TEventManager *FEvents = nullptr;
    std::atomic_bool FCancel{false};
    int FKillGraceMs = 10000;
    QString FLastError;
    bool FRefused = false;
    std::unique_ptr<QLockFile> FLock;
};

extern const QString kUpdateRunning; // "已有一个升级正在进行"

} // namespace vx::update
