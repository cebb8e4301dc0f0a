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
namespace vx {
class TAppFiles;
}

namespace va {

class TMsgList;
class TMsgStore;

class TfrmMsgBox : public QWidget
{
    Q_OBJECT
public:
    // The messages live in msg/ of the files' data folder.
    TfrmMsgBox(const vx::TAppFiles &files, const QUrl &productOrigin, QWidget *parent = nullptr);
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
