#pragma once
// What a result page needs of its browser. The main window gives each result
// page a real web view behind this interface; tests give a recorder.
#include <QByteArray>
#include <QString>
#include <functional>

class IResultBrowser
{
public:
    // Called for every navigation the page starts (a clicked link, a load).
    // Returning true cancels that navigation.
    using TBeforeNavigate = std::function<bool(const QString &address)>;

    virtual ~IResultBrowser();

    // True once the browser holds a document (any address loaded).
    virtual bool HasDocument() const = 0;
    // Starts loading an address ("about:blank", a local page, ...).
    virtual void Navigate(const QString &address) = 0;
    // Starts showing a whole rendered page: UTF-8 bytes with a byte-order mark.
    // Large pages must load intact, so serve the bytes from a scheme handler
    // rather than turning them into a data address. Serve them under a scheme
    // other than "vorn": on a page whose own address is a vorn: one, the
    // "vorn:#appcall&..." links resolve to a fragment of that page and never
    // reach the navigation hook. A non-empty anchor is the id of the element
    // to scroll to once loaded (append it as the address's fragment).
    virtual void LoadHtml(const QByteArray &page, const QString &anchor) = 0;
    // A page that holds no answer yet: a query has just begun. The next page
    // starts a new answer. A browser may keep the previous answer on screen
    // for a moment instead, so that no blank page flashes between two
    // answers; by default the page loads like any other.
    virtual void LoadEmptyHtml(const QByteArray &page) { LoadHtml(page, QString()); }
    // False from the start of a load until that load has ended (finished,
    // failed, replaced by a newer load or its renderer gone), true otherwise.
    virtual bool IsLoaded() const = 0;
    // Installs the page's navigation hook; an empty function removes it.
    virtual void SetBeforeNavigate(TBeforeNavigate handler) = 0;
};
