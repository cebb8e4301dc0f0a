// sentrix: one example-sentence lookup per run. The command names the
// engine; the result goes to the main window over the local channel.
#include "WorkerFrame.h"
#include "uExam_engkoo.h"
#include "uExam_iciba.h"
#include "uExam_jukuu.h"
#include "uExam_llm.h"
#include "uExam_qq.h"
#include "uExam_youdao.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    TExamLibCenter center;
    center.Register<TExamQQ>(u"qq"_s);
    center.Register<TExamyoudao>(u"youdao"_s);
    center.Register<TExamiciba>(u"iciba"_s);
    center.Register<TExamjukuu>(u"jukuu"_s);
    center.Register<TExamengkoo>(u"engkoo"_s);
    center.Register<TExamLlm>(u"llm"_s);
    return WorkerMain(argc, argv, center);
}
