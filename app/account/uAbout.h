#pragma once
// TfrmAbout ("关于"): version and the product's web address.
#include <QDialog>

namespace va {

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    // webAddress empty: no link is shown.
    TfrmAbout(const QString &programFolder, const QString &webAddress, QWidget *parent = nullptr);
};

} // namespace va
