#pragma once
// TfrmMsgBox ("系统消息"): the received messages, newest first, with the
// selected one's page beside the list. Lives for the whole run.
#include <QWidget>
#include <memory>

class QListWidget;
class QMenu;
class QPushButton;
namespace vw {
class TWebView;
}

namespace va {

class TMsgList;
class TMsgStore;

class TfrmMsgBox : public QWidget
{
    Q_OBJECT
public:
    // The messages live in dataFolder/msg/ (the program folder when empty).
    TfrmMsgBox(const QString &programFolder, const QUrl &productOrigin, QWidget *parent = nullptr,
               const QString &dataFolder = QString());
    ~TfrmMsgBox() override;
    // Takes over the messages of the last poll that are new; their number.
    int AddMsg(const TMsgList &list);
    TMsgStore &Store() { return *FStore; }

private:
    void FormCreate();
    void lvMsgListClick();
    void nDelSelectClick();
    void nDelAllClick();

    std::unique_ptr<TMsgStore> FStore;
    QListWidget *lvMsgList = nullptr;
    vw::TWebView *wbMsg = nullptr;
    QPushButton *btnClose = nullptr;
    QMenu *pmList = nullptr;
};

} // namespace va
