/*
 * Gives the engines their unsupported-pair failure and passes service lookup and replacement
 * through to the shared engine services.
 */
#include "uDictShared.h"

using namespace Qt::StringLiterals;

void RaiseUnsupportedPair()
{
    throw TEngineException(u"翻译方向不支持！"_s);
}

const vx::TServices &GlossanServices()
{
    return vx::EngineServices();
}

void SetGlossanServices(const vx::TServices *services)
{
    vx::SetEngineServices(services);
}
