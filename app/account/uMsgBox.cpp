/*
 * A top-level, always-on-top window lists the stored server messages newest first and shows the
 * selected message's page in a web view beside the list. The window owns a TMsgStore. Each list
 * item carries its message id in Qt::UserRole, and every change made through the window also goes
 * to the store, so the list and the index stay in step. New messages arrive through AddMsg, and
 * deletions come through the list's context menu.
 */
#include "uMsgBox.h"

#include "AppFiles.h"
#include "uLog.h"
#include "uMsg.h"
#include "uWebView.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace va {

TfrmMsgBox::TfrmMsgBox(const vx::TAppFiles &files, const QUrl &productOrigin, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"TfrmMsgBox"_s);
    setWindowTitle(u"系统消息"_s);
    resize(636, 443);
    // Centres the window on the primary screen's available area; without a screen, Qt's placement
    // stays.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    auto *root = new QVBoxLayout(this);
    auto *splitter = new QSplitter(this);
    auto *left = new QWidget(splitter);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(new QLabel(u"消息列表"_s, left));
    lvMsgList = new QListWidget(left);
    lvMsgList->setObjectName(u"lvMsgList"_s);
    // Extended selection lets the delete action take several messages at once.
    lvMsgList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMsgList->setMouseTracking(true);
    lvMsgList->setContextMenuPolicy(Qt::CustomContextMenu);
    ll->addWidget(lvMsgList);
    // Message bodies come from the server: no scripts, only its images.
    wbMsg = new vw::TWebView(vw::TWebView::TKind::Result, files.ProgramFolder(), splitter);
    wbMsg->AllowOrigin(productOrigin, true);
    splitter->addWidget(left);
    splitter->addWidget(wbMsg);
    splitter->setSizes({200, 436});
    root->addWidget(splitter, 1);
    auto *bottom = new QHBoxLayout();
    bottom->addStretch(1);
    btnClose = new QPushButton(u"关闭"_s, this);
    bottom->addWidget(btnClose);
    root->addLayout(bottom);

    pmList = new QMenu(this);
    QAction *nDelSelect = pmList->addAction(u"删除选中消息(&D)"_s);
    nDelSelect->setObjectName(u"nDelSelect"_s);
    QAction *nDelAll = pmList->addAction(u"删除全部(&A)"_s);
    nDelAll->setObjectName(u"nDelAll"_s);
    connect(nDelSelect, &QAction::triggered, this, &TfrmMsgBox::nDelSelectClick);
    connect(nDelAll, &QAction::triggered, this, &TfrmMsgBox::nDelAllClick);
    connect(lvMsgList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmList->popup(lvMsgList->mapToGlobal(pos)); });
    // Selection changes, not clicks, drive the page, so keyboard moves show pages too.
    connect(lvMsgList, &QListWidget::itemSelectionChanged, this, &TfrmMsgBox::lvMsgListClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::hide);

    files.Write(u"msg/msg.ini"_s); // makes the folder private before the store fills it
    FStore = std::make_unique<TMsgStore>(files.Folder(vx::TAppFiles::TArea::Data),
                                         files.Shipped(u"msginfo.htm"_s));
    // Fills the list from the index the store loaded in its constructor.
    FormCreate();
}

// Defined here, where TMsgStore is a complete type, because unique_ptr needs the full type to
// delete it and the header only declares it.
TfrmMsgBox::~TfrmMsgBox() = default;

void TfrmMsgBox::FormCreate()
{
    lvMsgList->clear();
    for (const TMsgEntry &e : FStore->Entries()) {
        auto *item = new QListWidgetItem(e.Title);
        item->setData(Qt::UserRole, e.Id);
        // Inserting each entry at row 0 reverses the index's oldest-first order, putting the
        // newest on top.
        lvMsgList->insertItem(0, item);
    }
}

int TfrmMsgBox::AddMsg(const TMsgList &list)
{
    const QList<std::int32_t> added = FStore->Add(list);
    for (std::int32_t id : added) {
        // The title comes from the store's entry, where CR and LF are already replaced, not from
        // the raw message.
        for (const TMsgEntry &e : FStore->Entries()) {
            if (e.Id != id)
                continue;
            auto *item = new QListWidgetItem(e.Title);
            item->setData(Qt::UserRole, id);
            lvMsgList->insertItem(0, item);
            break;
        }
    }
    return int(added.size());
}

void TfrmMsgBox::lvMsgListClick()
{
    QListWidgetItem *item = lvMsgList->currentItem();
    // The current item need not be selected, for example after a Ctrl-click deselects it; the page
    // already shown then stays.
    if (!item || !item->isSelected())
        return;
    const QString page = FStore->PagePath(item->data(Qt::UserRole).toInt());
    if (!page.isEmpty())
        wbMsg->ShowFile(page);
}

void TfrmMsgBox::nDelSelectClick()
{
    if (QMessageBox::question(this, u"提示"_s, u"是否删除选中的消息?"_s,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QList<std::int32_t> ids;
    // Runs from the last row down so takeItem does not shift rows still to be checked.
    for (int i = lvMsgList->count() - 1; i >= 0; --i) {
        QListWidgetItem *item = lvMsgList->item(i);
        if (!item->isSelected())
            continue;
        ids.append(item->data(Qt::UserRole).toInt());
        delete lvMsgList->takeItem(i);
    }
    FStore->Remove(ids);
}

void TfrmMsgBox::nDelAllClick()
{
    if (QMessageBox::question(this, u"提示"_s, u"是否删除全部消息?"_s,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    lvMsgList->clear();
    // Deletes the pages of all indexed messages and saves an empty index.
    FStore->RemoveAll();
}

} // namespace va
