/*
 * Builds the result pages' context menu from named entries. When triggered, each entry asks the
 * services for the page on screen and its selected text at that moment, then hands both to its
 * action. The services supply lookups, speech, the user dictionary, the find bar, the header and
 * the product address. Copying and saving are done here, and whole-page copy and save read the
 * page asynchronously.
 */
#include "uPageMenu.h"

#include "TextFile.h"
#include "uLog.h"
#include "uQueryFlow.h"
#include "uWebView.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;

namespace {

void CopyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

TPageMenu::TPageMenu(TPageMenuServices services, QWidget *window)
    : QObject(window), FServices(std::move(services)), FWindow(window)
{
    pmHTMLRightMenu = new QMenu(window);
    // Every entry works on the page on screen (none when another tab is) and its selection.
    using TAction = std::function<void(vw::TWebView *, const QString &)>;
    // Each action gets a null browser and empty text when no result page is on screen; actions
    // that need the page check for null themselves.
    auto entry = [this](const QString &name, const QString &caption, TAction action) {
        QAction *a = pmHTMLRightMenu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, action = std::move(action)] {
            vw::TWebView *browser = FServices.ActivePage();
            action(browser, browser ? browser->selectedText() : QString());
        });
    };
    entry(u"nHR_Search"_s, u"查询(&S)"_s,
          [this](vw::TWebView *, const QString &text) { FServices.Search(text); });
    entry(u"nHR_WebSearch"_s, u"网络搜索(&W)"_s,
          [this](vw::TWebView *, const QString &text) { FServices.WebSearch(text); });
    entry(u"nHR_Speech"_s, u"朗读(&R)"_s,
          [this](vw::TWebView *, const QString &text) { FServices.Speak(text); });
    pmHTMLRightMenu->addSeparator();
    entry(u"nHR_AddWord"_s, u"添加到用户词典(&D)"_s,
          [this](vw::TWebView *, const QString &text) { FServices.AddWord(text); });
    entry(u"nHR_Copy"_s, u"复制(&C)"_s, [this](vw::TWebView *, const QString &text) {
        CopyToClipboard(vq::CopyText(FServices.Header(), text, FServices.ProductAddress()));
    });
    entry(u"nHR_CopyAll"_s, u"复制全部(&A)"_s,
          [this](vw::TWebView *browser, const QString &) { CopyAll(browser); });
    pmHTMLRightMenu->addSeparator();
    entry(u"nHR_Find"_s, u"查找(&F)"_s, [this](vw::TWebView *browser, const QString &) {
        if (browser)
            FServices.OpenFindBar();
    });
    entry(u"nHR_Save"_s, u"保存(&V)"_s,
          [this](vw::TWebView *browser, const QString &) { SavePage(browser); });
}

void TPageMenu::PopupFor(vw::TWebView *view, const QPoint &pos)
{
    if (view == FServices.ActivePage())
        pmHTMLRightMenu->popup(pos);
}

void TPageMenu::CopyAll(vw::TWebView *browser)
{
    // With no page on screen, the copy still carries the header and product address around an
    // empty body.
    if (!browser) {
        CopyToClipboard(vq::CopyText(FServices.Header(), QString(), FServices.ProductAddress()));
        return;
    }
    // The text arrives later. The header and address are captured now, by value, so the callback
    // uses no member of this object.
    browser->page()->toPlainText(
        [header = FServices.Header(), address = FServices.ProductAddress()](const QString &text) {
            CopyToClipboard(vq::CopyText(header, text, address));
        });
}

void TPageMenu::SavePage(vw::TWebView *browser)
{
    const QString chosen =
        QFileDialog::getSaveFileName(FWindow, u"保存"_s, QString(), u"网页文件 (*.htm)"_s);
    // The dialog is shown even with no page on screen; a cancelled dialog or a missing page saves
    // nothing.
    if (chosen.isEmpty() || !browser)
        return;
    const QString fileName = vq::SaveFileName(chosen);
    // The file is written when the page's HTML arrives, and a write failure is only logged.
    browser->page()->toHtml([header = FServices.Header(), fileName](const QString &html) {
        if (!vx::WriteAnsiTextFile(fileName, vq::SavedPageText(header, vq::PageBody(html))))
            Log(u"Error:保存失败 "_s + fileName);
    });
}
