#pragma once
// Suggestions while typing: a list under the query box of headwords that start
// with what is typed. Up/Down choose, Enter or a click takes the chosen entry;
// Enter without a chosen entry runs what is typed. It stays hidden while the
// history list is open, and closes when a lookup starts, so it never covers
// the result it asked for.
#include <QListWidget>
#include <QPointer>
#include <functional>

class QLineEdit;

class TSuggestList : public QListWidget
{
    Q_OBJECT
public:
    using TProvider = std::function<QStringList(const QString &typed)>;

    // box: the query box; anchor: the widget the list is placed under (its width);
    // parent: the widget the list floats in; history: the list it must not hide.
    TSuggestList(QLineEdit *box, QWidget *anchor, QWidget *parent, QWidget *history);

    void SetProvider(TProvider provider) { FProvider = std::move(provider); }
    // Hides the list (a lookup started, the box lost focus, Escape).
    void Close();
    // Fills the list for the box's text now (the box's edits call it).
    void Update(const QString &typed);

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
    TProvider FProvider;
    bool FArrowChosen = false;
};
