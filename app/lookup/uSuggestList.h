#pragma once
// Suggestions while typing: a strip under the query box listing headwords that
// start with what is typed. It takes its own room in the window's layout
// rather than floating, so it never covers the result page; it closes when a
// lookup starts and stays closed while the history list is open. Up/Down
// choose, Enter or a click takes the chosen entry; Enter without a chosen
// entry runs what is typed.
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

    // box: the query box; anchor: the widget whose left edge and width the
    // list follows; history: the history list it gives way to.
    TSuggestList(QLineEdit *box, QWidget *anchor, QWidget *history, QWidget *parent);

    void SetProvider(TProvider provider) { FProvider = std::move(provider); }
    // Empties and hides the strip (a lookup started, the box lost focus, Escape).
    void Close();
    // Fills the strip for the typed text (the box's edits call it).
    void Update(const QString &typed);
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
