// A worker with one engine that fetches nothing: the frame's own cost
// (start, decoding, dispatch, result text, channel) without a service.
#include "WorkerFrame.h"

using namespace Qt::StringLiterals;

namespace {

class TDictecho : public TdictLib
{
public:
    bool Search() override
    {
        LibName = u"echo"_s;
        dictRecList.append(TdictRec{QString(), Searchdict, QString()});
        return true;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    TdictLibCenter center;
    center.Register<TDictecho>(u"echo"_s);
    return WorkerMain(argc, argv, center);
}
