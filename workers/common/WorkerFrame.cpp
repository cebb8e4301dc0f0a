#include "WorkerFrame.h"

#include "ProgramInfo.h"

#include "IEParserEx.h"
#include "LocalChannel.h"
#include "OnlineEngine.h"
#include "WorkerCommand.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

void TIEParserExDeleter::operator()(TIEParserEx *p) const
{
    delete p;
}

TIEParserExPtr NewIEParserEx()
{
    return TIEParserExPtr(new TIEParserEx());
}

namespace {

template <class TRec> QList<vx::TResultItem> DictItems(const QList<TRec> &recs)
{
    QList<vx::TResultItem> items;
    items.reserve(recs.size());
    for (const TRec &r : recs)
        items.append(vx::TResultItem{r.src, r.tar, r.Cixing, {}});
    return items;
}

template <class TRec> QList<vx::TResultItem> PairItems(const QList<TRec> &recs)
{
    QList<vx::TResultItem> items;
    items.reserve(recs.size());
    for (const TRec &r : recs)
        items.append(vx::TResultItem{r.src, r.tar, {}, {}});
    return items;
}

// A note travels as two more keys after the list; readers that do not know
// them read the list as before.
QString WithNote(QString result, const QString &note, bool setup)
{
    if (note.isEmpty())
        return result;
    result.chop(1);
    result += u",note:\""_s + vx::JsonEscapeString(note) + u"\",setup:\""_s +
              (setup ? u"1"_s : u"0"_s) + u"\"}"_s;
    return result;
}

void SendResult(const QString &text)
{
    vx::SendToMainWindow(vx::kMsgCopyData, text);
}

QString FirstAnswer(const TdictLib &lib)
{
    return lib.dictRecList.isEmpty() ? QString() : lib.dictRecList.first().tar;
}
QString FirstAnswer(const TExamLib &lib)
{
    return lib.ExamRecList.isEmpty() ? QString() : lib.ExamRecList.first().src;
}
QString FirstAnswer(const TTextLib &lib)
{
    return lib.TextRecList.isEmpty() ? QString() : lib.TextRecList.last().tar;
}

void AssignQuery(TdictLib &lib, const QString &s)
{
    lib.Searchdict = s;
}
void AssignQuery(TExamLib &lib, const QString &s)
{
    lib.SearchExam = s;
}
void AssignQuery(TTextLib &lib, const QString &s)
{
    lib.SearchText = s;
}

} // namespace

TdictLib::TdictLib() : FIE(NewIEParserEx()) {}
TdictLib::~TdictLib() = default;

QString TdictLib::JsonData() const
{
    return WithNote(
        vx::BuildListResult(u"dict"_s, LibName, DictItems(dictRecList), vx::TItemShape::Dict), Note,
        NoteSetup);
}

void TdictLib::save()
{
    SendResult(JsonData());
}

TExamLib::TExamLib() : FIE(NewIEParserEx()) {}
TExamLib::~TExamLib() = default;

QString TExamLib::JsonData() const
{
    return WithNote(
        vx::BuildListResult(u"exam"_s, LibName, PairItems(ExamRecList), vx::TItemShape::Pair), Note,
        NoteSetup);
}

void TExamLib::save()
{
    SendResult(JsonData());
}

TTextLib::TTextLib() : FIE(NewIEParserEx()) {}
TTextLib::~TTextLib() = default;

QString TTextLib::JsonData() const
{
    return WithNote(
        vx::BuildListResult(u"text"_s, LibName, PairItems(TextRecList), vx::TItemShape::Pair), Note,
        NoteSetup);
}

void TTextLib::save()
{
    SendResult(JsonData());
}

template <class TLib> void TLibCenter<TLib>::Register(const QString &code, Factory factory)
{
    FTable.insert(vx::AsciiLower(code), std::move(factory));
}

template <class TLib> std::unique_ptr<TLib> TLibCenter<TLib>::Create(const QString &code) const
{
    const auto it = FTable.constFind(code);
    if (it == FTable.constEnd() || !*it)
        return nullptr;
    return (*it)();
}

template <class TLib> void TLibCenter<TLib>::CaseDo(const QString &Json) noexcept
{
    try {
        std::optional<vx::TWorkerCommand> cmd = vx::DecodeWorkerCommand(Json, false);
        if (!cmd)
            return;
        std::unique_ptr<TLib> lib = Create(vx::AsciiLower(cmd->ln));
        if (!lib)
            return;
        TLib *engine = lib.get();
        FEngine = std::move(lib); // kept to the end of the process
        engine->SrcLanguage = cmd->sl;
        engine->TarLanguage = cmd->tl;
        AssignQuery(*engine, cmd->s);
        if (cmd->checkconnect == u"True"_s) {
            // The options page's test: the answer or the service's message,
            // in words, as a check result.
            const bool answered = engine->Search();
            const QString first = FirstAnswer(*engine);
            const bool ok = answered && engine->Note.isEmpty() && !first.isEmpty();
            SendResult(vx::BuildCheckResult(vx::AsciiLower(cmd->ln), ok,
                                            ok                       ? first.left(200)
                                            : engine->Note.isEmpty() ? u"没有得到回答"_s
                                                                     : engine->Note));
            return;
        }
        if (engine->Search())
            engine->save();
    } catch (...) {
        // Any failure (network, unsupported pair, missing element) ends the
        // run silently: nothing is sent.
    }
}

template class TLibCenter<TdictLib>;
template class TLibCenter<TExamLib>;
template class TLibCenter<TTextLib>;

namespace {

// Whatever a service or the channel does, a worker ends: fetches are cut
// off after their own time limit and sending waits at most 10 s, so this
// only catches what slips past both.
constexpr auto kWorkerBackstop = std::chrono::seconds(30);

// When the backstop ends the process, on the monotonic clock; a slow
// service's engine moves it later.
std::atomic<std::int64_t> gBackstopAt{0};

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

namespace vx {
void ExtendWorkerBackstop(int seconds)
{
    const std::int64_t at = NowMs() + std::int64_t(seconds) * 1000;
    std::int64_t old = gBackstopAt.load();
    while (at > old && !gBackstopAt.compare_exchange_weak(old, at)) {
    }
}
} // namespace vx

int WorkerMain(int argc, char *argv[], TWorkerDispatcher &dispatcher)
{
    if (const auto rc = vx::AnswerInfoOption(
            argc, argv,
            "Usage: WORKER COMMAND\n"
            "A lookup worker of Vornilex, started by vorn with one command (JSON) as its\n"
            "only argument; it sends its result to vorn over the local channel and ends.\n"
            "  --help     this text\n"
            "  --version  the version\n"))
        return *rc;
    vx::ExtendWorkerBackstop(int(kWorkerBackstop.count()));
    std::thread([] {
        while (NowMs() < gBackstopAt.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        _exit(0);
    }).detach();

    // Taken before the application object, which may strip options it knows.
    const QString command = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    QCoreApplication app(argc, argv);
    dispatcher.CaseDo(command);
    // The engine's fetcher holds network objects that must go before the
    // application object does.
    dispatcher.Release();
    return 0;
}
