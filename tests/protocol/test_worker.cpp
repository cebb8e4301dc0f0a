// A worker program whose engines answer without a network, so the frame
// (start, decoding, dispatch, result text, sending) can be run whole.
#include "WorkerFrame.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Sends the query and the two languages back as one item.
class TDictecho : public TdictLib
{
public:
    bool Search() override
    {
        LibName = u"echo"_s;
        dictRecList.append(
            TdictRec{QString(), Searchdict,
                     QString::number(SrcLanguage) + u'-' + QString::number(TarLanguage)});
        return true;
    }
};

class TDictempty : public TdictLib
{
public:
    bool Search() override
    {
        LibName = u"empty"_s;
        return true;
    }
};

class TDictnone : public TdictLib
{
public:
    bool Search() override
    {
        LibName = u"none"_s;
        dictRecList.append(TdictRec{QString(), u"never sent"_s, QString()});
        return false;
    }
};

class TDictthrow : public TdictLib
{
public:
    bool Search() override
    {
        LibName = u"throw"_s;
        throw std::runtime_error("翻译方向不支持！");
    }
};

} // namespace

int main(int argc, char *argv[])
{
    TdictLibCenter center;
    center.Register<TDictecho>(u"echo"_s);
    center.Register<TDictempty>(u"empty"_s);
    center.Register<TDictnone>(u"none"_s);
    center.Register<TDictthrow>(u"throw"_s);
    return WorkerMain(argc, argv, center);
}
