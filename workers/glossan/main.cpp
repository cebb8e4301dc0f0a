// glossan: one online dictionary lookup per run. The command names the
// engine; the result goes to the main window over the local channel.
#include "WorkerFrame.h"
#include "uDict_babylon.h"
#include "uDict_baidu.h"
#include "uDict_engkoo.h"
#include "uDict_haici.h"
#include "uDict_hujiang.h"
#include "uDict_online.h"
#include "uDict_qq.h"
#include "uDict_wenguo.h"
#include "uDict_youdao.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    TdictLibCenter center;
    center.Register<TDictQQ>(u"qq"_s);
    center.Register<TDictyoudao>(u"youdao"_s);
    center.Register<TDicthujiang>(u"hujiang"_s);
    center.Register<TDicthaici>(u"haici"_s);
    center.Register<TDictwenguo>(u"wenguo"_s);
    center.Register<TDictengkoo>(u"engkoo"_s);
    center.Register<TDictbaidu>(u"baidu"_s);
    center.Register<TDictbabylon>(u"babylon"_s);
    center.Register<TDictWiktionary>(u"wiktionary"_s);
    center.Register<TDictFreeDictionary>(u"freedictionary"_s);
    center.Register<TDictLlm>(u"llm"_s);
    return WorkerMain(argc, argv, center);
}
