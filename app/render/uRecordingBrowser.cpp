/*
 * Records each navigation and page handed to it, and models when a load ends. StartLoad bumps a
 * serial, and a deferred load ends only if no newer load began before the event loop runs it.
 * Click asks the navigation hook first, then navigates.
 */
#include "uRecordingBrowser.h"

#include <QMetaObject>

TRecordingBrowser::TRecordingBrowser(QObject *parent) : QObject(parent) {}

void TRecordingBrowser::StartLoad()
{
    FHasDocument = true;
    FLoaded = false;
    // Example: two deferred loads take serials 1 and 2; the first callback sees 2 and leaves
    // FLoaded false.
    const int serial = ++FLoadSerial;
    if (!FDeferLoads) {
        FLoaded = true;
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            // A newer load replaces this one; it ends when that one does.
            if (serial == FLoadSerial)
                FLoaded = true;
        },
        Qt::QueuedConnection);
}

void TRecordingBrowser::Navigate(const QString &address)
{
    FNavigations.append(address);
    StartLoad();
}

void TRecordingBrowser::LoadHtml(const QByteArray &page, const QString &anchor)
{
    FPages.append(page);
    FAnchors.append(anchor);
    StartLoad();
    // A copy: the hook may replace itself while it runs.
    if (const auto hook = FOnLoad)
        hook();
}

void TRecordingBrowser::SetBeforeNavigate(TBeforeNavigate handler)
{
    FBeforeNavigate = std::move(handler);
}

bool TRecordingBrowser::Click(const QString &address)
{
    if (FBeforeNavigate && FBeforeNavigate(address))
        return true;
    Navigate(address);
    return false;
}

QString TRecordingBrowser::LastPageText() const
{
    if (FPages.isEmpty())
        return QString();
    QByteArray bytes = FPages.constLast();
    // Drops the three-byte UTF-8 byte-order mark before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}
