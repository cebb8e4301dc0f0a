/*
 * Owns the process launcher and builds the lookup launcher on it, so FProcessLauncher has to stay
 * declared before FLookup. Pages reach both halves alike, and copy-data messages feed the intake.
 */
#include "uWorkerExchange.h"

#include "LocalChannel.h"

TWorkerExchange::TWorkerExchange(TVornix &app, const QString &programFolder,
                                 std::unique_ptr<vx::IProcessLauncher> launcher)
    : FProcessLauncher(launcher ? std::move(launcher) : std::make_unique<vx::TDetachedLauncher>()),
      FLookup(app, *FProcessLauncher, programFolder), FIntake(app)
{
}

void TWorkerExchange::SetPages(THTMLModel *trans, THTMLModel *dict, THTMLModel *exam)
{
    FLookup.SetPages(trans, dict, exam);
    FIntake.SetPages(trans, dict, exam);
}

bool TWorkerExchange::HandleMessage(std::uint32_t msgId, const QString &text)
{
    // Any other message is left to the caller, which learns so from false.
    if (msgId != vx::kMsgCopyData)
        return false;
    FIntake.AnalyseResult(text);
    return true;
}
