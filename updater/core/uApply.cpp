/*
 * Runs a whole update without questions. It takes the update lock, compares versions, builds and
 * downloads the file list, ends the main application if it still runs, then installs. On each
 * failure the step's LastError is written to err after "update: " and 1 is returned. Per-file
 * progress lines go to out through TEventManager callbacks, which are set just before the download
 * task is built.
 */
#include "uApply.h"

#include "uMainOpt.h"
#include "uProcessUtil.h"

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

// The flush after each line keeps out and err lines in order when both go to one terminal or pipe.
void Line(std::FILE *f, const QString &text)
{
    const QByteArray b = text.toLocal8Bit() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), f);
    std::fflush(f);
}

} // namespace

int RunApply(const TUpdateSettings &settings, std::FILE *out, std::FILE *err)
{
    TMainOpt opt(settings);
    auto fail = [&](const QString &why) {
        Line(err, u"update: "_s + why);
        return 1;
    };
    // The lock comes first, so a second concurrent updater fails before it compares versions or
    // fetches anything.
    if (!opt.Lock())
        return fail(opt.LastError());
    bool ok = false;
    // Results 1 (already current) and 2 (local newer than the server) end with 0 without fetching;
    // any other result goes on to update.
    const int cmp = opt.Config().CompareVersion(&ok);
    if (!ok)
        return fail(opt.Config().LastError());
    const QString local = opt.Config().LocalVer();
    if (cmp == 1) {
        Line(out, u"当前已是最新版本 "_s + local);
        return 0;
    }
    if (cmp == 2) {
        Line(out, u"本地版本 "_s + local + u" 比服务器版本 "_s + opt.Config().LastNetVer +
                      u" 新，无需升级"_s);
        return 0;
    }

    TEventManager events;
    // One lambda serves both download and setup progress, and its last argument (the kind) is
    // ignored. For a failed download, the file's recorded error is appended, as in "下载失败 a.zip
    // (2/5)：无法下载 …".
    auto fileLine = [&](const QString &name, const QString &status, int pos, int total, int) {
        QString line = status + u' ' + name + u" ("_s + QString::number(pos) + u'/' +
                       QString::number(total) + u')';
        const int i = opt.Manager().IndexOf(name);
        if (i >= 0 && !opt.Manager().List().at(i).Error.isEmpty() && status == kDownloadFailed)
            line += u"：" + opt.Manager().List().at(i).Error;
        Line(out, line);
    };
    events.OnDownLoadProgress = fileLine;
    events.OnSetupProgress = fileLine;
    opt.SetEvents(&events);

    // MakeDownLoadTask may fail without setting LastError, so a generic message stands in for it.
    if (!opt.MakeDownLoadTask())
        return fail(opt.LastError().isEmpty() ? u"下载升级信息文件失败！"_s : opt.LastError());
    if (!opt.DownLoadAll())
        return fail(opt.LastError());
    // After KillProcess with the configured grace period, the check runs again, so a process that
    // survives fails the run before Setup changes anything.
    if (!opt.IsMainAppClosed()) {
        Line(out, u"正在结束 "_s + opt.MainAppPath());
        KillProcess(opt.MainAppPath(), opt.KillGraceMs());
        if (!opt.IsMainAppClosed())
            return fail(u"无法结束 "_s + opt.MainAppPath());
    }
    if (!opt.Setup())
        return fail(opt.LastError());
    Line(out, u"已升级到 "_s + opt.Config().LastNetVer);
    return 0;
}

} // namespace vx::update
