#pragma once
// The main window's whole side of the worker exchange in one object: the
// real process launcher, the lookup launcher and the result intake, plus the
// channel's copy-data message handed to the intake.
#include "ProcessLauncher.h"
#include "uLookupLauncher.h"
#include "uResultIntake.h"

#include <cstdint>
#include <memory>

class TWorkerExchange
{
public:
    // Without a launcher, workers start as detached processes.
    TWorkerExchange(TVornix &app, const QString &programFolder,
                    std::unique_ptr<vx::IProcessLauncher> launcher = {});

    void SetPages(THTMLModel *trans, THTMLModel *dict, THTMLModel *exam);

    TLookupLauncher &Launcher() { return FLookup; }
    TResultIntake &Intake() { return FIntake; }

    // A channel message: copy-data goes to the intake (completely, before
    // the channel answers the sender). False for any other message.
    bool HandleMessage(std::uint32_t msgId, const QString &text);

private:
    std::unique_ptr<vx::IProcessLauncher> FProcessLauncher;
    TLookupLauncher FLookup;
    TResultIntake FIntake;
};
