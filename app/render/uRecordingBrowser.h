#pragma once
// A browser without a window: it records what a result page asks of it, so
// the page can be driven and checked headless (tests, tools).
#include "uResultBrowser.h"

#include <QByteArrayList>
#include <QObject>
#include <QStringList>

class TRecordingBrowser : public QObject, public IResultBrowser
{
    Q_OBJECT
public:
    explicit TRecordingBrowser(QObject *parent = nullptr);

    bool HasDocument() const override { return FHasDocument; }
    void Navigate(const QString &address) override;
    void LoadHtml(const QByteArray &page, const QString &anchor) override;
    bool IsLoaded() const override { return FLoaded; }
    void SetBeforeNavigate(TBeforeNavigate handler) override;

    // Loads end at once by default; with DeferLoads(true) a load ends only
    // when the event loop runs, as a real browser's does.
    void DeferLoads(bool defer) { FDeferLoads = defer; }
    // Runs inside every LoadHtml, before the load ends (a result arriving
    // while a page loads).
    void SetOnLoad(std::function<void()> hook) { FOnLoad = std::move(hook); }

    // A click on a link: the navigation hook decides; true when it cancelled.
    // Without a hook the browser navigates (recorded as a navigation).
    bool Click(const QString &address);
    bool HasHook() const { return bool(FBeforeNavigate); }

    const QStringList &Navigations() const { return FNavigations; }
    const QByteArrayList &Pages() const { return FPages; }
    const QStringList &Anchors() const { return FAnchors; }
    // The last page as text, without its byte-order mark.
    QString LastPageText() const;

private:
    void StartLoad();

    bool FHasDocument = false;
    bool FLoaded = true;
    bool FDeferLoads = false;
    int FLoadSerial = 0;
    TBeforeNavigate FBeforeNavigate;
    std::function<void()> FOnLoad;
    QStringList FNavigations;
    QByteArrayList FPages;
    QStringList FAnchors;
};
