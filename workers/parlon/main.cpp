// parlon: one text translation per run. The command names the engine; the
// result goes to the main window over the local channel.
#include "WorkerFrame.h"
#include "uText_bing.h"
#include "uText_google.h"
#include "uText_online.h"
#include "uText_worldlingo.h"
#include "uText_youdao.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    TTextLibCenter center;
    center.Register<TTextBing>(u"bing"_s);
    center.Register<TTextyoudao>(u"youdao"_s);
    center.Register<TTextworldlingo>(u"worldlingo"_s);
    center.Register<TTextgoogle>(u"google"_s);
    center.Register<TTextDeepL>(u"deepl"_s);
    center.Register<TTextMicrosoft>(u"microsoft"_s);
    center.Register<TTextGoogleCloud>(u"googlecloud"_s);
    center.Register<TTextBaiduFanyi>(u"baidufanyi"_s);
    center.Register<TTextYoudaoApi>(u"youdaoapi"_s);
    center.Register<TTextTencent>(u"tencent"_s);
    center.Register<TTextLibre>(u"libre"_s);
    center.Register<TTextLlm>(u"llm"_s);
    return WorkerMain(argc, argv, center);
}
