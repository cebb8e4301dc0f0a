#include "uHotKeyManagers.h"

#include "uLog.h"
#include "uPortalHotKeyManager.h"
#include "uX11HotKeyManager.h"

#include <QDBusConnection>

using namespace Qt::StringLiterals;

std::unique_ptr<THotKeyManager> CreateHotKeyManager()
{
    // A Wayland session has no global grabs, also not for X11 programs on it.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s;
    if (wayland) {
        Log(u"Wayland 会话：全局快捷键通过桌面门户注册"_s);
        return std::make_unique<TPortalHotKeyManager>(QDBusConnection::sessionBus());
    }
    if (auto x11 = TX11HotKeyManager::Create())
        return x11;
    Log(u"没有 X11 显示，也不是 Wayland 会话：全局热键不可用"_s);
    return std::make_unique<TNoHotKeyManager>();
}
