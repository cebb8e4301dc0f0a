/*
 * Keeps the lookup popup, made lazily on first need. The services are moved into the popup at that
 * point, so they are handed over only once, and FMaking blocks a re-entrant call during
 * construction.
 */
#include "uPopupHost.h"

#include "TextRules.h"
#include "uClipboardText.h"
#include "uLog.h"
#include "uUnit.h"

#include <QCursor>

using namespace Qt::StringLiterals;

TPopupHost::TPopupHost(const QString &appPath, TVornix &app, TClipboardText &clipboard,
                       vp::TPopupServices services)
    : FAppPath(appPath), FApp(app), FClipboard(clipboard), FServices(std::move(services))
{
}

TPopupHost::~TPopupHost() = default;

vp::TLookupPopup *TPopupHost::Popup()
{
    // Making it runs the event loop (its page's first document): a second
    // call meanwhile gets nothing.
    if (FPopup || FMaking)
        return FPopup.get();
    FMaking = true;
    FPopup = std::make_unique<vp::TLookupPopup>(FAppPath, FApp, std::move(FServices));
    FMaking = false;
    return FPopup.get();
}

void TPopupHost::LookupSelection()
{
    FClipboard.ReadSelectionOrClipboard([this](const QString &text, TClipboardText::TOutcome) {
        Log(u"LookupSelection:"_s + text);
        // Text that trims to empty makes no popup; other text is shown at the pointer position
        // read when the text arrives.
        if (vp::TLookupPopup *popup = vx::Trim(text).isEmpty() ? nullptr : Popup())
            popup->Lookup(text, QCursor::pos());
    });
}

void TPopupHost::ApplySetup()
{
    // An existing popup always takes the new setup.
    if (FApp.PopupSetup().SelectLookup)
        Popup();
    if (FPopup)
        FPopup->ApplySetup();
}
