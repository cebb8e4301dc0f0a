// update: brings the program folder it sits in to the product server's newest
// version. "update show" also says when no update is needed; "update --apply"
// does the whole update without a window.
#include "AppFiles.h"
#include "ProgramInfo.h"
#include "uApply.h"
#include "uMainForm.h"
#include "uMainOpt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;
using namespace vx::update;

namespace {
// An installed program is the package manager's to update.
const QString kInstalled =
    u"此安装由系统的软件包管理器更新（例如 apt upgrade）。This installation is updated by the system's package manager."_s;

// The settings of the portable program folder this updater sits in; nothing
// for an installation, which is the package manager's to update.
std::optional<TUpdateSettings> PortableSettings()
{
    const vx::TAppFiles &files = vx::TAppFiles::Current();
    if (!files.IsPortable())
        return std::nullopt;
    return TUpdateSettings::FromProgramFolder(files.ProgramFolder().chopped(1));
}
} // namespace

int main(int argc, char *argv[])
{
    if (const auto rc = vx::AnswerInfoOption(
            argc, argv,
            "Usage: update [show | --apply | --help | --version]\n"
            "Brings the portable program folder it sits in to the newest version.\n"
            "  show     say so also when no update is needed\n"
            "  --apply  update without a window; exit 0 when up to date or updated\n"))
        return *rc;
    if (argc > 1 && std::strcmp(argv[1], "--apply") == 0) {
        QCoreApplication app(argc, argv);
        const std::optional<TUpdateSettings> settings = PortableSettings();
        if (!settings) {
            std::fprintf(stderr, "%s\n", kInstalled.toLocal8Bit().constData());
            return 1;
        }
        return RunApply(*settings, stdout, stderr);
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const bool show = argc > 1 && std::strcmp(argv[1], "show") == 0;
    const std::optional<TUpdateSettings> settings = PortableSettings();
    if (!settings) {
        if (show)
            ShowInformation(kInstalled, u"提示"_s);
        return 0;
    }
    TMainOpt opt(*settings);
    if (opt.Config().WorkTemp().isEmpty()) {
        ShowError(opt.Config().LastError(), u"错误"_s);
        return 1;
    }
    if (!opt.Lock()) {
        // A quiet check started beside a running update ends without a word.
        if (show || opt.LastError() != kUpdateRunning)
            ShowError(opt.LastError(), u"错误"_s);
        return 1;
    }
    bool ok = false;
    if (opt.Config().CompareVersion(&ok) == 0 && ok) {
        TMainForm form(&opt);
        if (form.FormCreate()) {
            // Not exec(): hiding a dialog from the tray would end exec() and the updater.
            QEventLoop loop;
            QObject::connect(&form, &QDialog::finished, &loop, &QEventLoop::quit);
            form.show();
            loop.exec();
        } else if (opt.LastErrorIsRefusal())
            ShowError(opt.LastError(), u"错误"_s);
    }
    if (show && ok && opt.Config().CompareVersion(&ok) == 1 && ok)
        ShowQuestionOk(u"当前已是最新版本，无需升级!"_s, u"提示"_s);
    return 0;
}
