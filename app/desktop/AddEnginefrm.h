#pragma once
// TfrmAddEngine: adds a web search site (name, address pattern with "[$key]",
// encoding) to websearch/websearch.txt. tag() is 1 after an addition.
#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmAddEngine : public QDialog
{
    Q_OBJECT
public:
    // appPath: the program folder holding websearch/websearch.txt.
    TfrmAddEngine(const QString &appPath, QWidget *parent = nullptr);

    // Modal; the web search site menu uses the first.
    int ShowForWebFind();
    int ShowForWebEngine();
    int tag() const { return FTag; }

    // Opens an address in the user's browser (tests record instead).
    std::function<void(const QString &)> OpenAddress;

    void FormShow();
    void edtNameChange();
    void btnTestClick();
    void btnAddClick();

    QLineEdit *edtName = nullptr;
    QLineEdit *edtAddress = nullptr;
    QLabel *lblHint = nullptr;
    QComboBox *cbEncode = nullptr;
    QPushButton *btnTest = nullptr;
    QPushButton *btnAdd = nullptr;

private:
    QString FAppPath;
    int FTag = 0;
};
