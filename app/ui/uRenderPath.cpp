#include "uRenderPath.h"

#include <QByteArray>
#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace Qt::StringLiterals;

namespace vw {

namespace {

bool g_software = false;

// Without a GPU device node, Mesa draws OpenGL with its CPU rasteriser. The
// device nodes are read rather than a GL context made: that costs start-up
// time, and a context can hang on a session whose Wayland display is not there.
bool SoftwareGl()
{
    if (qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0)
        return true;
    const QStringList render =
        QDir(u"/dev/dri"_s).entryList({u"renderD*"_s}, QDir::System | QDir::Files);
    const QStringList nvidia =
        QDir(u"/dev"_s).entryList({u"nvidia*"_s}, QDir::System | QDir::Files);
    return render.isEmpty() && nvidia.isEmpty();
}

} // namespace

void ChooseRenderPath()
{
    const QByteArray wanted = qgetenv("VORN_RENDER");
    g_software = wanted == "software" || (wanted != "gl" && SoftwareGl());
    if (!g_software)
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags + " --disable-gpu").trimmed());
}

bool SoftwareRendering()
{
    return g_software;
}

} // namespace vw
