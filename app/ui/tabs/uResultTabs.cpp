/*
 * Builds all five tabs up front, each page with a zero-margin vertical layout, and gives the three
 * result pages a hidden forum-question strip. Browsers come later: result browsers sit above the
 * strip and take the stretch, while the forum and toolbox browsers are plain tool views added on
 * first request. The enum order matters, because indices up to Sentence are the result pages, and
 * FViews, FPages and FStrips are all indexed by it.
 */
#include "uResultTabs.h"

#include "uWebView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TResultTabs::TResultTabs(const QString &appPath, TServices services, QWidget *parent)
    : QTabWidget(parent), FAppPath(appPath), FServices(std::move(services))
{
    setObjectName(u"pcMain"_s);
    setDocumentMode(true);
    setFocusPolicy(Qt::NoFocus);
    // The interface texts find the pages by these names.
    const struct
    {
        const char16_t *Name, *Caption;
    } pages[] = {{u"ts_Trans", u"翻译"},
                 {u"ts_Dict", u"词典"},
                 {u"ts_Sentence", u"例句"},
                 {u"ts_Bbs", u"论坛"},
                 {u"tsToolsBox", u"工具箱"}};
    // Five matches the pages table and FPages; only the first three (i <= Sentence) also fill
    // FStrips.
    for (int i = 0; i < 5; ++i) {
        auto *page = new QWidget(this);
        page->setObjectName(QString::fromUtf16(pages[i].Name));
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        if (i <= Sentence) {
            l->setSpacing(0);
            auto *strip = new QWidget(page);
            strip->setObjectName(u"SubmitStrip"_s);
            strip->setFixedHeight(17);
            auto *sl = new QHBoxLayout(strip);
            sl->setContentsMargins(0, 0, 0, 0);
            sl->addStretch(1);
            auto *ask = new QLabel(u"<a href=\"#\">提问到论坛中寻找答案</a>"_s, strip);
            connect(ask, &QLabel::linkActivated, this, [this] { FServices.AskForum(); });
            sl->addWidget(ask);
            strip->hide();
            l->addWidget(strip);
            FStrips[i] = strip;
        }
        FPages[i] = page;
        addTab(page, QString::fromUtf16(pages[i].Caption));
    }
    setTabVisible(Forum, false);
    setTabVisible(Tools, false);
    // The dictionary answers without any worker, so a new window opens on it.
    setCurrentIndex(Dict);
}

void TResultTabs::MakeViews()
{
    if (ViewsMade())
        return;
    const int shown = currentIndex();
    // The result tab on screen gets its browser and home page first; when the forum or toolbox is
    // on screen, this step is skipped.
    if (shown >= Trans && shown <= Sentence) {
        MakeResultView(TPage(shown));
        ShowHome(FViews[shown], false);
    }
    for (TPage page : {Trans, Dict, Sentence})
        if (!FViews[page])
            MakeResultView(page);
}

void TResultTabs::MakeResultView(TPage page)
{
    auto *view = new vw::TWebView(vw::TWebView::TKind::Result, FAppPath, FPages[page]);
    // Index 0 puts the browser above the strip, and stretch 1 gives it all the spare height.
    static_cast<QVBoxLayout *>(FPages[page]->layout())->insertWidget(0, view, 1);
    // Its final size before anything loads: a page laid out at the default
    // size would be drawn twice.
    FPages[page]->layout()->activate();
    view->OnContextMenu = [this, view](const QPoint &pos) { FServices.ContextMenu(view, pos); };
    FViews[page] = view;
}

vw::TWebView *TResultTabs::PlainView(TPage page)
{
    if (!FViews[page]) {
        FViews[page] = new vw::TWebView(vw::TWebView::TKind::Tools, FAppPath, FPages[page]);
        FPages[page]->layout()->addWidget(FViews[page]);
    }
    return FViews[page];
}

vw::TWebView *TResultTabs::ActiveView() const
{
    const int index = currentIndex();
    // The forum and toolbox indices give null even when their browsers exist.
    return index >= Trans && index <= Sentence ? FViews[index] : nullptr;
}

vw::TWebView *TResultTabs::ForumView()
{
    return PlainView(Forum);
}

void TResultTabs::ShowHome(vw::TWebView *view, bool force)
{
    if (view && (force || FServices.QueryEmpty()))
        view->ShowPage(FAppPath + u"ui/index.htm"_s);
}

void TResultTabs::PageShown(int index)
{
    if (index >= Trans && index <= Sentence)
        ShowHome(FViews[index], false);
    else if (index == Tools)
        PlainView(Tools)->ShowFile(FAppPath + u"appe/index.html"_s);
}

void TResultTabs::HomeClicked()
{
    // From the forum or toolbox, the home button switches to the translation tab and then always
    // shows that tab's home page, even over a query. A browser not yet made is skipped by
    // ShowHome's null check.
    if (currentIndex() > Sentence)
        setCurrentIndex(Trans);
    ShowHome(FViews[currentIndex()], true);
}

void TResultTabs::ShowStrips(bool visible)
{
    // Each of the three strips exists from construction, so the loop never meets a null entry.
    for (QWidget *strip : FStrips)
        strip->setVisible(visible);
}

void TResultTabs::ShowFeatureTabs()
{
    setTabVisible(Forum, true);
    setTabVisible(Tools, true);
}
