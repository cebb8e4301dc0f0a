#include "uDictShared.h"

using namespace Qt::StringLiterals;

namespace {
const vx::TServices *gServices = nullptr;
}

void RaiseUnsupportedPair()
{
    throw TEngineException(u"翻译方向不支持！"_s);
}

const vx::TServices &GlossanServices()
{
    return gServices ? *gServices : vx::TServices::Instance();
}

void SetGlossanServices(const vx::TServices *services)
{
    gServices = services;
}
