/*
 * A find-in-page bar for the result pages. The constructor builds a label, a search box of fixed
 * width and previous, next and close buttons, and leaves the bar hidden. Each edit, each Enter and
 * each click on next searches forward in whatever page the activePage callback returns at that
 * moment; previous searches backward. Close clears the highlight in every page the pages callback
 * returns, then hides the bar.
 */
#include "uFindBar.h"

#include "uToolButton.h"
#include "uWebView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;

TFindBar::TFindBar(const QString &appPath, std::function<vw::TWebView *()> activePage,
                   std::function<QList<vw::TWebView *>()> pages, QWidget *parent)
    : QWidget(parent), FActivePage(std::move(activePage)), FPages(std::move(pages))
{
    setObjectName(u"FindBar"_s);
    auto *fb = new QHBoxLayout(this);
    fb->setContentsMargins(8, 3, 8, 3);
    fb->addWidget(new QLabel(u"查找:"_s, this));
    edtFindInPage = new QLineEdit(this);
    edtFindInPage->setFixedWidth(220);
    fb->addWidget(edtFindInPage);
    auto *findPrev = ToolButton(ProgramIcon(appPath, u"up"_s), u"上一个"_s, this);
    auto *findNext = ToolButton(ProgramIcon(appPath, u"dropdown"_s), u"下一个"_s, this);
    auto *findClose = ToolButton(ProgramIcon(appPath, u"close"_s), u"关闭"_s, this);
    fb->addWidget(findPrev);
    fb->addWidget(findNext);
    fb->addStretch(1);
    fb->addWidget(findClose);
    hide();
    connect(edtFindInPage, &QLineEdit::textChanged, this, [this] { Find(false); });
    connect(edtFindInPage, &QLineEdit::returnPressed, this, [this] { Find(false); });
    connect(findNext, &QToolButton::clicked, this, [this] { Find(false); });
    connect(findPrev, &QToolButton::clicked, this, [this] { Find(true); });
    connect(findClose, &QToolButton::clicked, this, &TFindBar::Close);
}

void TFindBar::Open()
{
    show();
    edtFindInPage->setFocus();
    // Selecting the old text lets the first key pressed replace it, while Enter searches for it
    // again.
    edtFindInPage->selectAll();
    if (!edtFindInPage->text().isEmpty())
        Find(false);
}

void TFindBar::Find(bool backwards)
{
    vw::TWebView *browser = FActivePage();
    // With no page on screen the search is skipped without notice.
    if (!browser)
        return;
    QWebEnginePage::FindFlags flags;
    if (backwards)
        flags |= QWebEnginePage::FindBackward;
    browser->page()->findText(edtFindInPage->text(), flags);
}

void TFindBar::Close()
{
    // An empty findText clears the highlight left by an earlier search; null entries in the list
    // are passed over.
    for (vw::TWebView *v : FPages())
        if (v)
            v->page()->findText(QString());
    hide();
}
