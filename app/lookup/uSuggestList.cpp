#include "uSuggestList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

using namespace Qt::StringLiterals;

TSuggestList::TSuggestList(QLineEdit *box, QWidget *anchor, QWidget *history, QWidget *parent)
    : QWidget(parent), FBox(box), FAnchor(anchor), FHistory(history)
{
    setObjectName(u"pnlSuggest"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    FIndent = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout->addItem(FIndent);
    FList = new QListWidget(this);
    FList->setObjectName(u"lvSuggestList"_s);
    FList->setFocusPolicy(Qt::NoFocus);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setStyleSheet(u"QListWidget{border:1px solid #b9c4cf;background:#ffffff;font-size:13px}"
                         "QListWidget::item{padding:2px 6px}"
                         "QListWidget::item:selected,QListWidget::item:hover{"
                         "background:#e8f0fd;color:#1f2933}"_s);
    layout->addWidget(FList);
    layout->addStretch(1);
    hide();

    FBox->installEventFilter(this);
    if (FHistory)
        FHistory->installEventFilter(this);
    // Only the user's typing asks for suggestions, not text the program puts in.
    connect(FBox, &QLineEdit::textEdited, this, &TSuggestList::Update);
    connect(FBox, &QLineEdit::returnPressed, this, &TSuggestList::Close);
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
    return FArrowChosen ? FList->currentRow() : -1;
}

void TSuggestList::Close()
{
    FArrowChosen = false;
    FList->clear();
    hide();
}

void TSuggestList::Update(const QString &typed)
{
    FArrowChosen = false;
    const QStringList words = FProvider ? FProvider(typed) : QStringList();
    FList->clear();
    if (words.isEmpty() || (FHistory && FHistory->isVisible())) {
        hide();
        return;
    }
    FList->addItems(words);
    FList->setCurrentRow(-1);
    Place();
    show();
}

void TSuggestList::Place()
{
    QWidget *host = parentWidget() ? parentWidget() : this;
    const int left = FAnchor->mapTo(host, QPoint(0, 0)).x();
    FIndent->changeSize(std::max(left, 0), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    const int rowHeight = std::max(FList->sizeHintForRow(0), 16);
    // While open the strip only grows: each change of its height resizes and
    // redraws the result page under it, which showed as the page jumping at
    // every key and cost as much as the lookup itself.
    int height = FList->count() * rowHeight + 2 * FList->frameWidth();
    if (isVisible())
        height = std::max(height, FList->height());
    if (FList->size() == QSize(FAnchor->width(), height))
        return;
    FList->setFixedSize(FAnchor->width(), height);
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
    if (event->type() != QEvent::KeyPress || !isVisible())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const int step = key->key() == Qt::Key_Down ? 1 : -1;
        const int current = FArrowChosen ? FList->currentRow() : -1;
        const int row = current < 0 ? (step > 0 ? 0 : FList->count() - 1)
                                    : std::clamp(current + step, 0, FList->count() - 1);
        FList->setCurrentRow(row);
        FArrowChosen = true;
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
        return true;
    default:
        return false;
    }
}
