#pragma once
// The frame shared by every worker program: item records, the three engine
// base classes, the dispatchers and the program start.
//
// A worker program registers its engines by lower-case code and hands the
// dispatcher to WorkerMain:
//
//     int main(int argc, char *argv[])
//     {
//         TdictLibCenter center;
//         center.Register<TDictyoudao>(u"youdao"_s);
//         return WorkerMain(argc, argv, center);
//     }
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TIEParserEx; // page fetcher, IEParserEx.h

// Owns the fetcher; deleting it needs the complete type, kept in one unit.
struct TIEParserExDeleter
{
    void operator()(TIEParserEx *p) const;
};
using TIEParserExPtr = std::unique_ptr<TIEParserEx, TIEParserExDeleter>;
TIEParserExPtr NewIEParserEx();

struct TdictRec
{
    QString src;
    QString tar;
    QString Cixing;
};
using PdictRecList = QList<TdictRec>;

struct TExamRec
{
    QString src;
    QString tar;
};
using PExamRecList = QList<TExamRec>;

struct TTextRec
{
    QString src;
    QString tar;
};
using PTextRecList = QList<TTextRec>;

// Dictionary engines ("dict" results).
class TdictLib
{
public:
    TdictLib();
    virtual ~TdictLib();
    TdictLib(const TdictLib &) = delete;
    TdictLib &operator=(const TdictLib &) = delete;

    QString LibName;
    TIEParserExPtr FIE;
    QString FSrcLangStr;
    QString FTarLangStr;
    PdictRecList dictRecList;
    QString URL;
    std::int32_t SrcLanguage = 0;
    std::int32_t TarLanguage = 0;
    QString Searchdict;
    // A message the block shows instead of (or beside) items: a provider's
    // error, a missing key. NoteSetup: the block links to the options page.
    QString Note;
    bool NoteSetup = false;

    // True when a result is to be sent (an empty list included).
    virtual bool Search() = 0;
    // The result text: {successed:"true",datatype:"dict",libname:"..",list:[..]}.
    QString JsonData() const;
    // Builds the result and sends it to the main window; nothing when none listens.
    void save();
};

// Example-sentence engines ("exam" results).
class TExamLib
{
public:
    TExamLib();
    virtual ~TExamLib();
    TExamLib(const TExamLib &) = delete;
    TExamLib &operator=(const TExamLib &) = delete;

    QString LibName;
    TIEParserExPtr FIE;
    QString FSrcLangStr;
    QString FTarLangStr;
    PExamRecList ExamRecList;
    QString URL;
    std::int32_t SrcLanguage = 0;
    std::int32_t TarLanguage = 0;
    QString SearchExam;
    // A message the block shows instead of (or beside) items: a provider's
    // error, a missing key. NoteSetup: the block links to the options page.
    QString Note;
    bool NoteSetup = false;

    virtual bool Search() = 0;
    QString JsonData() const;
    void save();
};

// Text-translation engines ("text" results).
class TTextLib
{
public:
    TTextLib();
    virtual ~TTextLib();
    TTextLib(const TTextLib &) = delete;
    TTextLib &operator=(const TTextLib &) = delete;

    QString LibName;
    TIEParserExPtr FIE;
    QString FSrcLangStr;
    QString FTarLangStr;
    PTextRecList TextRecList;
    QString URL;
    std::int32_t SrcLanguage = 0;
    std::int32_t TarLanguage = 0;
    QString SearchText;
    // A message the block shows instead of (or beside) items: a provider's
    // error, a missing key. NoteSetup: the block links to the options page.
    QString Note;
    bool NoteSetup = false;

    virtual bool Search() = 0;
    QString JsonData() const;
    void save();
};

// What a dispatcher does with one command text; WorkerMain calls it.
class TWorkerDispatcher
{
public:
    virtual ~TWorkerDispatcher() = default;
    // Decodes, dispatches, runs the engine and sends its result. Never throws.
    virtual void CaseDo(const QString &Json) noexcept = 0;
    // Frees the engine while the application object still exists.
    virtual void Release() noexcept {}
};

// Dispatcher for one engine family: a table of lower-case engine code -> factory.
template <class TLib> class TLibCenter : public TWorkerDispatcher
{
public:
    using Factory = std::function<std::unique_ptr<TLib>()>;

    void Register(const QString &code, Factory factory);
    template <class TEngine> void Register(const QString &code)
    {
        Register(code, [] { return std::unique_ptr<TLib>(new TEngine()); });
    }
    // The engine for an already lower-cased code, or none.
    std::unique_ptr<TLib> Create(const QString &code) const;

    void CaseDo(const QString &Json) noexcept override;
    void Release() noexcept override { FEngine.reset(); }

    // The engine of the last CaseDo; it lives until the process ends.
    TLib *Engine() const { return FEngine.get(); }

private:
    QHash<QString, Factory> FTable;
    std::unique_ptr<TLib> FEngine;
};

using TdictLibCenter = TLibCenter<TdictLib>;
using TExamLibCenter = TLibCenter<TExamLib>;
using TTextLibCenter = TLibCenter<TTextLib>;

extern template class TLibCenter<TdictLib>;
extern template class TLibCenter<TExamLib>;
extern template class TLibCenter<TTextLib>;

// Program start of a worker: takes the first argument (empty when there is
// none), runs the dispatcher on it and returns the exit code, always 0. Shows
// nothing and writes no file.
int WorkerMain(int argc, char *argv[], TWorkerDispatcher &dispatcher);
