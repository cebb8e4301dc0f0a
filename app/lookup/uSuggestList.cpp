#include "uSuggestList.h"

#include <QKeyEvent>
#include <QLineEdit>

using namespace Qt::StringLiterals;

TSuggestList::TSuggestList(QLineEdit *box, QWidget *anchor, QWidget *parent, QWidget *history)
    : QListWidget(parent), FBox(box), FAnchor(anchor), FHistory(history)
{
    setObjectName(u"lvSuggestList"_s);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hide();
    FBox->installEventFilter(this);
    if (FHistory)
        FHistory->installEventFilter(this);
    // Only the user's typing asks for suggestions, not text put in by the program.
    connect(FBox, &QLineEdit::textEdited, this, &TSuggestList::Update);
    connect(FBox, &QLineEdit::returnPressed, this, &TSuggestList::Close);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString word = item->text();
        Close();
        emit Chosen(word);
    });
}

void TSuggestList::Close()
{
    FArrowChosen = false;
    clear();
    hide();
}

void TSuggestList::Update(const QString &typed)
{
    FArrowChosen = false;
    const QStringList words = FProvider ? FProvider(typed) : QStringList();
    clear();
    if (words.isEmpty() || (FHistory && FHistory->isVisible())) {
        hide();
        return;
    }
    addItems(words);
    Place();
    raise();
    show();
}

void TSuggestList::Place()
{
    QWidget *host = parentWidget();
    const QPoint topLeft = FAnchor->mapTo(host, QPoint(0, FAnchor->height()));
    const int rowHeight = std::max(sizeHintForRow(0), 18);
    setGeometry(topLeft.x(), topLeft.y(), FAnchor->width(), count() * rowHeight + 2 * frameWidth());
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
        const int row = currentRow() < 0 ? (step > 0 ? 0 : count() - 1)
                                         : std::clamp(currentRow() + step, 0, count() - 1);
        setCurrentRow(row);
        FArrowChosen = true;
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FArrowChosen && currentItem()) {
            const QString word = currentItem()->text();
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
