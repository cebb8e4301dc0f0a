/*
 * Runs the top bar's web search box: typed text becomes a search address for the selected site,
 * opened in the user's browser. Load must follow construction, because the menu, the stored
 * selection and every search read the application object it sets; until then Search does nothing.
 * The chosen menu action is kept in FSelectFindWebSite, and its tag is written back as the stored
 * selection. The italic font is how the code tells the grey site-name placeholder from typed text.
 */
#include "uWebFindBox.h"

#include "AddEnginefrm.h"
#include "TextRules.h"
#include "uQueryFlow.h"
#include "uToolButton.h"
#include "uUI.h"
#include "uUnit.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>

using namespace Qt::StringLiterals;

TWebFindBox::TWebFindBox(const vx::TAppFiles &files, QWidget *parent)
    : QWidget(parent), FFiles(files)
{
    const QString appPath = files.ProgramFolder();
    setObjectName(u"WebBox"_s);
    auto *wl = new QHBoxLayout(this);
    wl->setContentsMargins(2, 0, 2, 0);
    wl->setSpacing(0);
    btnWebFindSiteList = ToolButton(ProgramIcon(appPath, u"dropdown"_s), u"选择搜索网站"_s, this);
    btnWebFindSiteList->setObjectName(u"btnWebFindSiteList"_s);
    edtWebFindKey = new QLineEdit(this);
    edtWebFindKey->setObjectName(u"edtWebFindKey"_s);
    btnWebFind = ToolButton(ProgramIcon(appPath, u"web"_s), u"网络搜索"_s, this);
    btnWebFind->setObjectName(u"btnWebFind"_s);
    wl->addWidget(edtWebFindKey, 1);
    wl->addWidget(btnWebFindSiteList);
    wl->addWidget(btnWebFind);
    // The window owns its menus, as it did when this box was part of it.
    PopupMenubtnWebFindSiteList = new QMenu(parent ? parent->window() : this);

    connect(btnWebFind, &QToolButton::clicked, this, &TWebFindBox::Search);
    connect(edtWebFindKey, &QLineEdit::returnPressed, this, &TWebFindBox::Search);
    edtWebFindKey->installEventFilter(this);
    // Pops the site menu just under the arrow button's lower-left corner.
    connect(btnWebFindSiteList, &QToolButton::clicked, this, [this] {
        PopupMenubtnWebFindSiteList->popup(
            btnWebFindSiteList->mapToGlobal(QPoint(0, btnWebFindSiteList->height())));
    });
}

void TWebFindBox::Load(TVornix &app)
{
    // Set first, because LoadMenu and SelectStoredSite both read the application object.
    FApp = &app;
    LoadMenu();
    SelectStoredSite();
}

void TWebFindBox::SearchFor(const QString &text)
{
    edtWebFindKey->setText(text);
    Search();
}

void TWebFindBox::LoadMenu()
{
    PopupMenubtnWebFindSiteList->clear();
    // Cleared along with the menu; it stays empty until SelectStoredSite picks an action again.
    FSelectFindWebSite = nullptr;
    for (const TWebFindMenuEntry &e : FApp->LoadWebFindData()) {
        // A negative tag marks a separator. Each entry carries its tag as data so the stored
        // selection can be matched later.
        QAction *a = e.Tag < 0 ? PopupMenubtnWebFindSiteList->addSeparator()
                               : PopupMenubtnWebFindSiteList->addAction(e.Caption);
        a->setData(e.Tag);
        if (e.Tag >= 0)
            connect(a, &QAction::triggered, this, [this, a] { SetSite(a); });
    }
    PopupMenubtnWebFindSiteList->addSeparator();
    QAction *add = PopupMenubtnWebFindSiteList->addAction(UIVar.Menu_AddWebFind);
    add->setObjectName(u"nAddWebFind"_s);
    connect(add, &QAction::triggered, this, &TWebFindBox::AddSite);
}

void TWebFindBox::AddSite()
{
    FFiles.Write(u"websearch/websearch.txt"_s); // the user's copy takes the new site
    TfrmAddEngine dialog(FFiles.Folder(vx::TAppFiles::TArea::Config), window());
    dialog.ShowForWebFind();
    // A tag of 1 means a site was added, so the menu is rebuilt and the stored site chosen again;
    // rebuilding drops the old actions.
    if (dialog.tag() == 1) {
        LoadMenu();
        SelectStoredSite();
    }
}

void TWebFindBox::SelectStoredSite()
{
    // The first non-separator action whose tag equals the stored selection wins. With no match,
    // the choice stays empty.
    for (QAction *a : PopupMenubtnWebFindSiteList->actions())
        if (!a->isSeparator() && a->data().toInt() == FApp->WebFindSelected()) {
            SetSite(a);
            return;
        }
}

void TWebFindBox::SetPlaceholder(bool on)
{
    QFont f = edtWebFindKey->font();
    f.setItalic(on);
    edtWebFindKey->setFont(f);
    QPalette p = edtWebFindKey->palette();
    p.setColor(QPalette::Text, on ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
    edtWebFindKey->setPalette(p);
}

void TWebFindBox::SetSite(QAction *entry)
{
    if (!entry)
        return;
    FSelectFindWebSite = entry;
    FApp->SetWebFindSelected(entry->data().toInt());
    if (!vx::Trim(edtWebFindKey->text()).isEmpty()) {
        // Italic text is the old site's name shown as placeholder, so it is swapped for the new
        // name; typed text is searched at once on the new site.
        if (edtWebFindKey->font().italic())
            edtWebFindKey->setText(entry->text());
        else
            Search();
    } else {
        SetPlaceholder(true);
        edtWebFindKey->setText(entry->text());
    }
}

void TWebFindBox::Search()
{
    const QString text = vx::Trim(edtWebFindKey->text());
    // Text equal to the site's caption is taken as the placeholder and is never searched.
    if (!FApp || (FSelectFindWebSite && text == FSelectFindWebSite->text()))
        return;
    TWebFindInfo site;
    if (!FApp->GetWebFind(FApp->WebFindSelected(), site))
        return;
    const QString address = vq::WebSearchAddress(site.WebURL, site.Encode, text);
    // An empty address from WebSearchAddress opens nothing.
    if (!address.isEmpty())
        OpenInBrowser(address);
}

bool TWebFindBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtWebFindKey) {
        // Focus into the placeholder empties the box for typing. Leaving an empty box restores the
        // placeholder through SetSite, which does not search while the text is empty.
        if (event->type() == QEvent::FocusIn && edtWebFindKey->font().italic()) {
            edtWebFindKey->clear();
            SetPlaceholder(false);
        } else if (event->type() == QEvent::FocusOut && vx::Trim(edtWebFindKey->text()).isEmpty())
            SetSite(FSelectFindWebSite);
    }
    return QWidget::eventFilter(watched, event);
}

void OpenInBrowser(const QString &address)
{
    // QUrl re-encodes what it cannot hold ("%u4E2D" of encoding 3 would reach the
    // site as "%25u4E2D"), so the address goes to the desktop's opener as built.
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    // When xdg-open is missing or fails to start, Qt's opener gets the address, parsed tolerantly.
    if (opener.isEmpty() || !QProcess::startDetached(opener, {address}))
        QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
