#pragma once
// Suggestions while typing: one row of headwords that start with what is
// typed, in a strip of its own under the query box. The strip keeps its place
// and height whether it lists anything or not, so the result page under it
// never moves and is never covered. It empties when a lookup starts and while
// the history list is open. Down/Up step through the entries, Enter or a click
// takes the chosen one; Enter without a chosen entry runs what is typed.
#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QListWidget;
class QSpacerItem;

class TSuggestList : public QWidget
{
    Q_OBJECT
public:
    using TProvider = std::function<QStringList(const QString &typed)>;

    // box: the query box; anchor: the widget whose left edge the row starts
    // under; history: the history list it gives way to.
    TSuggestList(QLineEdit *box, QWidget *anchor, QWidget *history, QWidget *parent);

    void SetProvider(TProvider provider) { FProvider = std::move(provider); }
    // Empties the strip (a lookup started, the box lost focus, Escape).
    void Close();
    // Fills the strip for the typed text (the box's edits call it).
    void Update(const QString &typed);
    bool IsOpen() const;
    QStringList Entries() const;
    int CurrentRow() const;

signals:
    // An entry was taken with Enter after the arrow keys or with a click.
    void Chosen(const QString &word);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Place();

    QLineEdit *FBox;
    QWidget *FAnchor;
    QPointer<QWidget> FHistory;
    QListWidget *FList;
    QSpacerItem *FIndent;
    TProvider FProvider;
    bool FArrowChosen = false;
};
