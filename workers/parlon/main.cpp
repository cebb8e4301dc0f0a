// parlon: one text translation per run. The command names the engine; the
// result goes to the main window over the local channel.
#include "WorkerFrame.h"
#include "uText_bing.h"
#include "uText_google.h"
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
    return WorkerMain(argc, argv, center);
}
