#pragma once
// Addresses and client keys of the outside services, read from services.ini
// in the program folder. Section "services": one base address per service
// ("dict.youdao" = scheme://host[:port], no trailing slash); section "keys":
// client ids, keys and tokens ("dict.haici.t"); section "options": settings of
// the user's own services ("llm.model"); section "product": "server".
#include <QHash>
#include <QString>

namespace vx {

class TServices
{
public:
    // Reads the given file; a missing file leaves every value empty.
    explicit TServices(const QString &fileName);

    // The program folder's services.ini, read on first use.
    static const TServices &Instance();
    static QString DefaultFileName();

    // Base address of a service without a trailing slash; empty when absent.
    QString Address(const QString &service) const { return FAddresses.value(service.toLower()); }
    // A client key; empty when absent.
    QString Key(const QString &name) const { return FKeys.value(name.toLower()); }
    // A service's option ("llm.model", "text.microsoft.region"); empty when absent.
    QString Option(const QString &name) const { return FOptions.value(name.toLower()); }
    // The product server's base address.
    QString ProductServer() const { return FProductServer; }

    // Base address + path; empty when the service has no address, so the
    // engine knows to send nothing.
    QString Url(const QString &service, const QString &path) const;

private:
    QHash<QString, QString> FAddresses;
    QHash<QString, QString> FKeys;
    QHash<QString, QString> FOptions;
    QString FProductServer;
};

// The services the engines use: the program folder's file, unless a test put
// another in place (nullptr: back to the program folder's).
const TServices &EngineServices();
void SetEngineServices(const TServices *services);

} // namespace vx
