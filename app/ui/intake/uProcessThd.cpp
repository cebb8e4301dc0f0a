#include "uProcessThd.h"

#include <utility>

TProcessThd::TProcessThd(TProcessProc AProcessProc) : FProcessProc(std::move(AProcessProc)) {}

TProcessThd::~TProcessThd()
{
    // Only reached through deleteLater after finished, but never leave a
    // running thread behind a deleted object.
    wait();
}

QPointer<TProcessThd> TProcessThd::RunInThread(TProcessProc ProcessProc)
{
    auto *thd = new TProcessThd(std::move(ProcessProc));
    connect(thd, &QThread::finished, thd, &QObject::deleteLater);
    thd->start();
    return thd;
}

void TProcessThd::run()
{
    if (!FProcessProc)
        return;
    // A failure inside must not take the program down with it.
    try {
        FProcessProc();
    } catch (...) {
    }
}
