#include "uRenderPath.h"

#include <QByteArray>
#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace Qt::StringLiterals;

namespace vw {

namespace {

bool g_software = false;
bool g_glVariableSet = false;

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
    // Nothing draws through OpenGL then: without the GLX integration the
    // display connection opens some 70 ms sooner.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        g_glVariableSet = true;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags + " --disable-gpu").trimmed());
}

void DisplayOpened()
{
    // Programs started from here (a web browser for a link) choose for themselves.
    if (g_glVariableSet)
        qunsetenv("QT_XCB_GL_INTEGRATION");
    g_glVariableSet = false;
}

bool SoftwareRendering()
{
    return g_software;
}

} // namespace vw
