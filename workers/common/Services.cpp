/*
 * Loads services.ini into a TServices: every non-empty value of the three sections goes into a
 * hash under its lowercased key, so lookups ignore case and an absent value reads as empty.
 * EngineServices hands out a test's override, or else the shared program-folder instance.
 */
#include "Services.h"

#include "AppFiles.h"

#include "IniFile.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

QString WithoutTrailingSlash(QString s)
{
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

} // namespace

TServices::TServices(const QString &fileName)
{
    TIniFile ini(fileName);
    const QString services = u"services"_s;
    for (const QString &key : ini.ReadSection(services)) {
        const QString value = WithoutTrailingSlash(ini.ReadString(services, key, QString()));
        if (!value.isEmpty())
            FAddresses.insert(key.toLower(), value);
    }
    const QString keys = u"keys"_s;
    for (const QString &key : ini.ReadSection(keys)) {
        const QString value = ini.ReadString(keys, key, QString());
        if (!value.isEmpty())
            FKeys.insert(key.toLower(), value);
    }
    const QString options = u"options"_s;
    for (const QString &key : ini.ReadSection(options)) {
        const QString value = ini.ReadString(options, key, QString());
        if (!value.isEmpty())
            FOptions.insert(key.toLower(), value);
    }
    FProductServer = WithoutTrailingSlash(ini.ReadString(u"product"_s, u"server"_s, QString()));
}

QString TServices::DefaultFileName()
{
    return vx::TAppFiles::Current().ServicesIni();
}

const TServices &TServices::Instance()
{
    // A function-local static is built once, on the first call, even when calls run concurrently.
    static const TServices services(DefaultFileName());
    return services;
}

namespace {
const TServices *gEngineServices = nullptr;
}

const TServices &EngineServices()
{
    return gEngineServices ? *gEngineServices : TServices::Instance();
}

void SetEngineServices(const TServices *services)
{
    // Only the pointer is kept; the caller must keep the object alive until it sets nullptr again.
    gEngineServices = services;
}

QString TServices::Url(const QString &service, const QString &path) const
{
    const QString base = Address(service);
    if (base.isEmpty())
        return {};
    return base + path;
}

} // namespace vx
