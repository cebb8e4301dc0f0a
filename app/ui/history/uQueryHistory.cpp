/*
 * The query box's history as a floating list plus step buttons. Fill reloads the list from the
 * entries callback, and Open fills, sizes and shows it over area, under the query box. Move steps
 * FFindHistoryIndex through the list's current rows with vq::MoveHistory and copies that row into
 * the box. Close hides the list and may first take its selected row. The index starts at -1,
 * before the newest entry, and only Move changes it.
 */
#include "uQueryHistory.h"

#include "uLog.h"
#include "uQueryFlow.h"

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

TQueryHistory::TQueryHistory(const TControls &controls, QWidget *area,
                             std::function<QStringList()> entries)
    : QObject(area), FControls(controls), FArea(area), FEntries(std::move(entries))
{
    // Next starts disabled, since at index -1 there is nothing newer to step to.
    FControls.Next->setEnabled(false);
    lvFindHistoryList = new QListWidget(area);
    lvFindHistoryList->setObjectName(u"lvFindHistoryList"_s);
    lvFindHistoryList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvFindHistoryList->setFocusPolicy(Qt::NoFocus);
    lvFindHistoryList->hide();
    connect(FControls.Open, &QToolButton::clicked, this, &TQueryHistory::Open);
    // Entries are newest first, so Prev steps to a higher index, towards older queries.
    connect(FControls.Prev, &QToolButton::clicked, this, [this] { Move(+1); });
    connect(FControls.Next, &QToolButton::clicked, this, [this] { Move(-1); });
    connect(lvFindHistoryList, &QListWidget::itemClicked, this, [this] { Close(true); });
    FControls.QueryBox->installEventFilter(this);
}

void TQueryHistory::Fill()
{
    lvFindHistoryList->clear();
    lvFindHistoryList->addItems(FEntries());
}

void TQueryHistory::Open()
{
    Fill();
    // Example: 5 entries with a row hint of 20 give 5*(20+1)+4 = 109 pixels. An empty list still
    // gets the height of one row, and more than 12 entries are cut to 12 rows and scroll.
    const int rows = std::clamp(lvFindHistoryList->count(), 1, 12);
    Place(rows * (lvFindHistoryList->sizeHintForRow(0) + 1) + 4);
    lvFindHistoryList->raise();
    lvFindHistoryList->show();
}

void TQueryHistory::KeepPlace()
{
    // The drop-down keeps the query box's width.
    if (lvFindHistoryList->isVisible())
        Place(lvFindHistoryList->height());
}

void TQueryHistory::Place(int height)
{
    QWidget *box = FControls.QueryBox->parentWidget();
    const QPoint topLeft = box->mapTo(FArea, QPoint(0, box->height()));
    lvFindHistoryList->setGeometry(topLeft.x(), topLeft.y(), box->width(), height);
}

void TQueryHistory::Move(int step)
{
    // Move steps over the rows the list holds now, and does not call Fill first.
    const vq::THistoryMove m = vq::MoveHistory(FFindHistoryIndex, step, lvFindHistoryList->count());
    if (!m.Moved)
        return;
    FFindHistoryIndex = m.Index;
    FControls.QueryBox->setText(lvFindHistoryList->item(m.Index)->text());
    FControls.Next->setEnabled(m.NextEnabled);
    FControls.Prev->setEnabled(m.PrevEnabled);
    Log(u"FFindHistoryIndex=%1,lvFindHistoryList.Items.Count=%2"_s.arg(FFindHistoryIndex)
            .arg(lvFindHistoryList->count()));
}

void TQueryHistory::Close(bool take)
{
    QLineEdit *box = FControls.QueryBox;
    // A row is taken only when the list has a current item. end(false) puts the cursor after the
    // text without selecting it.
    if (take && lvFindHistoryList->currentItem()) {
        box->setText(lvFindHistoryList->currentItem()->text());
        box->setFocus();
        box->end(false);
    }
    lvFindHistoryList->hide();
}

bool TQueryHistory::eventFilter(QObject *watched, QEvent *event)
{
    // A click into the query box closes the drop-down.
    if (watched == FControls.QueryBox && event->type() == QEvent::MouseButtonPress)
        Close(false);
    // The press is passed on, so the box still takes focus and places its cursor.
    return QObject::eventFilter(watched, event);
}
