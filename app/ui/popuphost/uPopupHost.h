#pragma once
// TPopupHost: the selection popup as the window keeps it. It is made at its
// first use (at the start when select-to-look-up is on); the slot-2 hotkey
// looks the selected text up in it beside the pointer.
#include "uLookupPopup.h"

#include <QString>
#include <memory>

class TClipboardText;
class TVornix;

class TPopupHost
{
public:
    TPopupHost(const QString &appPath, TVornix &app, TClipboardText &clipboard,
               vp::TPopupServices services);
    ~TPopupHost();

    // Made at its first use; null while it is being made.
    vp::TLookupPopup *Popup();
    // The popup when it was made, else null.
    vp::TLookupPopup *Made() const { return FPopup.get(); }
    // The selected text (else the clipboard's) in the popup at the pointer.
    void LookupSelection();
    // After the settings change: select-to-look-up needs the popup to watch.
    void ApplySetup();

private:
    QString FAppPath;
    TVornix &FApp;
    TClipboardText &FClipboard;
    vp::TPopupServices FServices; // handed to the popup when it is made
    std::unique_ptr<vp::TLookupPopup> FPopup;
    bool FMaking = false;
};
