/*
 * Builds a fixed-size About box: the program icon from the program folder at 64×64 on the left,
 * and on the right a greeting, the bold version line, an optional link to the given web address
 * and an OK button that accepts the dialog.
 */
#include "uAbout.h"

#include "ProgramInfo.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace va {

TfrmAbout::TfrmAbout(const QString &programFolder, const QString &webAddress, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"TfrmAbout"_s);
    setWindowTitle(u"关于"_s);
    setFixedSize(384, 174);
    setStyleSheet(u"QDialog { background: #ffffff; }"_s);
    auto *root = new QHBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setPixmap(QIcon(programFolder + u"/icons/vornilex.svg"_s).pixmap(64, 64));
    root->addWidget(picture, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout();
    col->addWidget(new QLabel(u"欢迎使用Vornilex"_s, this));
    auto *lblVer = new QLabel(u"当前版本:"_s + QString::fromLatin1(vx::ProgramVersion()), this);
    lblVer->setObjectName(u"lblVer"_s);
    QFont bold = lblVer->font();
    bold.setBold(true);
    lblVer->setFont(bold);
    col->addWidget(lblVer);
    if (!webAddress.isEmpty()) {
        auto *link = new QLabel(this);
        link->setTextFormat(Qt::RichText);
        // Both the href and the visible text are HTML-escaped, so a quote or "&" in the address
        // cannot end the attribute early or be read as markup.
        link->setText(u"<a href=\""_s + webAddress.toHtmlEscaped() + u"\">"_s +
                      webAddress.toHtmlEscaped() + u"</a>"_s);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        // The label does not open links itself; the connection below hands the clicked href to the
        // desktop's URL handler instead.
        link->setOpenExternalLinks(false);
        connect(link, &QLabel::linkActivated, this,
                [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
        col->addWidget(link);
    }
    col->addStretch(1);
    auto *ok = new QPushButton(u"确定"_s, this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(ok, 0, Qt::AlignRight);
    root->addLayout(col, 1);
}

} // namespace va
