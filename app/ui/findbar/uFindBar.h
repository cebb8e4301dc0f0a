#pragma once
// TFindBar: the find-in-page bar under the tabs, opened from the result
// pages' menu. It searches the page on screen as the text changes.
#include <QWidget>

#include <functional>

class QLineEdit;
namespace vw {
class TWebView;
}

class TFindBar : public QWidget
{
    Q_OBJECT
public:
    // activePage: the result page on screen, or none; pages: every result page.
    TFindBar(const QString &appPath, std::function<vw::TWebView *()> activePage,
             std::function<QList<vw::TWebView *>()> pages, QWidget *parent);

    // Shows the bar with its text selected and finds it again.
    void Open();

private:
    void Find(bool backwards);
    void Close();

    std::function<vw::TWebView *()> FActivePage;
    std::function<QList<vw::TWebView *>()> FPages;
    QLineEdit *edtFindInPage = nullptr;
};
