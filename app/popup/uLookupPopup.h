#pragma once
// The selection popup: a small frameless window beside the pointer that looks
// a text up where the user reads it. An editable box with the text, the local
// answer at once and the online dictionaries' blocks as they come (a text
// longer than a phrase gets the translation services' blocks instead), and
// buttons to speak, pin and open the text in the main window. On X11 it never
// takes the keyboard focus by itself; Escape, a click outside or the next
// lookup closes or reuses it, a pinned popup stays. Its page is a result page
// like the main window's: same renderer, answers put in place.
#include "uDataType.h"
#include "uPopupRules.h"
#include "uResultBrowser.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QTimer;
class QToolButton;
class TClipboardText;
class THTMLModel;
class TVornix;
namespace vlk {
class TLocalAnswer;
}
namespace vw {
class TWebView;
}

namespace vp {

class TSelectionWatch;

// What the popup asks of the main window.
struct TPopupServices
{
    // The dictionary tab's lookup layer (loaded on demand); null without dictionaries.
    std::function<const vlk::TLocalAnswer *()> LocalAnswer;
    // Starts the enabled online engines of a kind for the query, their results
    // going to the popup's pages; how many were started.
    std::function<int(TEngineType kind, const QString &key, int source, int target)> StartOnline;
    std::function<void(const QString &text, int language)> Speak;
    std::function<void(const QString &text, bool longText)> OpenInMain;
};

// One of the popup's two pages (dictionary, translation) on its one view:
// only the page of the current lookup reaches the view.
class TPageSlot : public IResultBrowser
{
public:
    // active tells whether this page is the current lookup's.
    TPageSlot(vw::TWebView *view, std::function<bool()> active)
        : FView(view), FActive(std::move(active))
    {
    }
    bool HasDocument() const override;
    void Navigate(const QString &address) override;
    void LoadHtml(const QByteArray &page, const QString &anchor) override;
    void LoadEmptyHtml(const QByteArray &page) override;
    bool IsLoaded() const override;
    void SetBeforeNavigate(TBeforeNavigate handler) override { Handler = std::move(handler); }
    TBeforeNavigate Handler;

private:
    vw::TWebView *FView;
    std::function<bool()> FActive;
};

class TLookupPopup : public QWidget
{
    Q_OBJECT
public:
    TLookupPopup(const QString &appPath, TVornix &app, TPopupServices services,
                 QWidget *parent = nullptr);
    ~TLookupPopup() override;

    // Looks text up and shows the popup beside the pointer (a popup on
    // screen that is pinned keeps its place).
    void Lookup(const QString &text, QPoint pointer);
    // The same, where the popup is now (its own box, a link in its page).
    void LookupHere(const QString &text);

    THTMLModel *DictPage() const { return FDict.get(); }
    THTMLModel *TransPage() const { return FTrans.get(); }
    vw::TWebView *View() const { return FView; }
    bool Pinned() const { return FPinned; }
    void SetPinned(bool pinned);
    // Select-to-look-up follows the settings (after the options dialog).
    void ApplySetup();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildForm();
    void Close(const char *why);
    void SelectionStill();

    QString FAppPath;
    TVornix &FApp;
    TPopupServices FServices;
    QLineEdit *edtText = nullptr;
    QToolButton *btnSpeak = nullptr;
    QToolButton *btnPin = nullptr;
    QToolButton *btnOpen = nullptr;
    QToolButton *btnClose = nullptr;
    QWidget *pnlBar = nullptr;
    vw::TWebView *FView = nullptr;
    std::unique_ptr<TPageSlot> FDictSlot, FTransSlot;
    std::unique_ptr<THTMLModel> FDict, FTrans;
    bool FPinned = false;
    bool FLongText = false; // the lookup went to the translation page
    QString FKey;
    int FSourceLanguage = 0;
    QPoint FDragFrom;
    std::unique_ptr<TSelectionWatch> FWatch;
    TClipboardText *FReader = nullptr; // the selection's text for select-to-look-up
    QTimer *FStill = nullptr;
    bool FSelectionOwn = false;
};

} // namespace vp
