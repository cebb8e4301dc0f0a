/*
 * Shows word suggestions for the typed text in a one-row strip under a query box. The user's edits
 * in the box call Update, which asks the provider for words and then shows or hides the list. An
 * event filter on the box handles focus loss and the arrow, Enter and Escape keys, while one on
 * the history widget closes the strip when that list appears. FArrowChosen records whether the
 * current row was picked with the keys; only then do CurrentRow and Enter treat a row as chosen.
 * Place indents the row to the anchor's left edge through a spacer.
 */
#include "uSuggestList.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

using namespace Qt::StringLiterals;

TSuggestList::TSuggestList(QLineEdit *box, QWidget *anchor, QWidget *history, QWidget *parent)
    : QWidget(parent), FBox(box), FAnchor(anchor), FHistory(history)
{
    setObjectName(u"pnlSuggest"_s);
    setAttribute(Qt::WA_StyledBackground); // the window's style sheet colours it
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 2);
    layout->setSpacing(0);
    FIndent = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout->addItem(FIndent);
    FList = new QListWidget(this);
    FList->setObjectName(u"lvSuggestList"_s);
    FList->setFocusPolicy(Qt::NoFocus);
    FList->setFlow(QListView::LeftToRight);
    FList->setWrapping(false);
    FList->setFrameShape(QFrame::NoFrame);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setStyleSheet(u"QListWidget{background:transparent;font-size:13px}"
                         "QListWidget::item{padding:1px 7px;margin-right:2px;border-radius:3px;"
                         "color:#1b4f5a}"
                         "QListWidget::item:selected,QListWidget::item:hover{"
                         "background:#dce8fb;color:#1f2933}"_s);
    layout->addWidget(FList, 1);
    // One row, always the same height: opening and closing lays out nothing else.
    const int row = QFontMetrics(FList->font()).height() + 8;
    FList->setFixedHeight(row);
    // The strip's height is the list row plus the layout's bottom margin, read back from the
    // layout so the two stay in step.
    setFixedHeight(row + layout->contentsMargins().bottom());
    FList->hide();

    FBox->installEventFilter(this);
    if (FHistory)
        FHistory->installEventFilter(this);
    // Only the user's typing asks for suggestions, not text the program puts in.
    connect(FBox, &QLineEdit::textEdited, this, &TSuggestList::Update);
    // Any Return in the box empties the strip, including when the filter did not handle the key.
    connect(FBox, &QLineEdit::returnPressed, this, &TSuggestList::Close);
    // The word is copied before Close, because Close clears the list and that deletes the item.
    connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString word = item->text();
        Close();
        emit Chosen(word);
    });
}

QStringList TSuggestList::Entries() const
{
    QStringList out;
    for (int i = 0; i < FList->count(); ++i)
        out.append(FList->item(i)->text());
    return out;
}

int TSuggestList::CurrentRow() const
{
    // Returns -1 unless a row was picked with the arrow keys.
    return FArrowChosen ? FList->currentRow() : -1;
}

bool TSuggestList::IsOpen() const
{
    // A hidden list or an empty one counts as closed.
    return !FList->isHidden() && FList->count() > 0;
}

void TSuggestList::Close()
{
    FArrowChosen = false;
    FList->clear();
    FList->hide();
}

void TSuggestList::Update(const QString &typed)
{
    FArrowChosen = false;
    // Without a provider every edit leaves the list empty and hidden.
    const QStringList words = FProvider ? FProvider(typed) : QStringList();
    FList->clear();
    // Empty results hide the list, and so does a visible history list, which takes precedence.
    if (words.isEmpty() || (FHistory && FHistory->isVisible())) {
        FList->hide();
        return;
    }
    FList->addItems(words);
    // No row is current, so the first Down goes to row 0 and the first Up goes to the last row.
    FList->setCurrentRow(-1);
    Place();
    FList->show();
}

void TSuggestList::Place()
{
    // The row starts under the query box.
    QWidget *host = parentWidget() ? parentWidget() : this;
    // Clamped at 0, so an anchor lying left of the host never gives a negative spacer width.
    const int left = std::max(FAnchor->mapTo(host, QPoint(0, 0)).x(), 0);
    // An unchanged indent returns early, so the layout is not invalidated on every keystroke.
    if (FIndent->sizeHint().width() == left)
        return;
    FIndent->changeSize(left, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout()->invalidate();
}

bool TSuggestList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FHistory) {
        // The history list wins: opening it closes the suggestions.
        if (event->type() == QEvent::Show)
            Close();
        return false;
    }
    if (watched != FBox)
        return false;
    if (event->type() == QEvent::FocusOut) {
        // A click on an entry takes the focus from nothing (the list takes none).
        Close();
        return false;
    }
    // Keys only matter while entries are shown; otherwise the box gets them unchanged.
    if (event->type() != QEvent::KeyPress || !IsOpen())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const int step = key->key() == Qt::Key_Down ? 1 : -1;
        const int current = FArrowChosen ? FList->currentRow() : -1;
        // With no chosen row, Down starts at the first entry and Up at the last. After that, steps
        // stop at either end: with 5 entries, Up from row 0 stays at 0 and Down from row 4 stays
        // at 4.
        const int row = current < 0 ? (step > 0 ? 0 : FList->count() - 1)
                                    : std::clamp(current + step, 0, FList->count() - 1);
        FList->setCurrentRow(row); // scrolls the row to an entry past its right end
        FArrowChosen = true;
        // Consumed, so the box's cursor does not move.
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FArrowChosen && FList->currentItem()) {
            const QString word = FList->currentItem()->text();
            Close();
            emit Chosen(word);
            return true;
        }
        Close();
        return false; // the box runs what is typed
    case Qt::Key_Escape:
        Close();
        // Consumed, so Escape does nothing beyond emptying the strip.
        return true;
    default:
        return false;
    }
}
