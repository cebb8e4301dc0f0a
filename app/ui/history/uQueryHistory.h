#pragma once
// TQueryHistory: the query box's history. The back and forward buttons step
// through earlier queries; the arrow in the box opens them as a drop-down
// that floats over the page under the box.
#include <QObject>
#include <QStringList>

#include <functional>

class QLineEdit;
class QListWidget;
class QToolButton;
class QWidget;

class TQueryHistory : public QObject
{
    Q_OBJECT
public:
    struct TControls
    {
        QToolButton *Prev = nullptr; // towards older queries
        QToolButton *Next = nullptr;
        QToolButton *Open = nullptr; // the arrow in the query box
        QLineEdit *QueryBox = nullptr;
    };
    // The drop-down floats over area; entries reads the stored history, newest first.
    TQueryHistory(const TControls &controls, QWidget *area, std::function<QStringList()> entries);

    QListWidget *List() const { return lvFindHistoryList; }
    // Reads the stored history into the drop-down.
    void Fill();
    // Keeps the drop-down under the query box when the window changes size.
    void KeepPlace();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Open();
    // Under the query box, as wide as its frame.
    void Place(int height);
    void Move(int step);
    void Close(bool take);

    TControls FControls;
    QWidget *FArea = nullptr;
    std::function<QStringList()> FEntries;
    QListWidget *lvFindHistoryList = nullptr;
    int FFindHistoryIndex = -1;
};
