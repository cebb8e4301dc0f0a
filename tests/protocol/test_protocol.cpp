// The worker protocol: command and result texts byte for byte, the JSON
// dialect, typed reads, the local channel over real sockets and a worker
// program run as a real process.
#include "JsonDialect.h"
#include "LocalChannel.h"
#include "Services.h"
#include "WorkerCommand.h"
#include "WorkerFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vx;

namespace {

// Runs SendToMainWindow on its own thread while the test's event loop serves.
struct AsyncSend
{
    // The thread sets this when SendToMainWindow returns; the test polls it with QTRY, so the main
    // thread's event loop keeps serving meanwhile.
    std::atomic<bool> done{false};
    // Written before done, so once done reads true the result is final.
    std::atomic<bool> result{false};
    std::thread thread;

    // The lambda captures id, text, timeout and path by copy, so the thread does not depend on the
    // caller's arguments staying alive.
    AsyncSend(std::uint32_t id, const QString &text, int timeoutMs, const QString &path)
    {
        thread = std::thread([=, this] {
            result = SendToMainWindow(id, text, timeoutMs, path);
            done = true;
        });
    }
    // Destroying a still-joinable std::thread calls std::terminate, so the destructor joins first;
    // if the send is still waiting, it blocks until that send's timeout ends.
    ~AsyncSend()
    {
        if (thread.joinable())
            thread.join();
    }
};

// A raw client: connects, writes bytes, returns the socket (or -1).
int RawConnect(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // sockaddr_un was zero-filled, so the bytes after the copied path end it.
    std::memcpy(addr.sun_path, p.constData(), p.size());
    // On failure the descriptor is closed here, so callers only need to check for -1.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Builds a frame by hand: the id and the declared length, each as four little-endian bytes, then
// the payload as given. The declared length is not checked against the payload, so malformed
// frames can be made; Frame(0x4A, 4, "h\0i\0") gives 4A 00 00 00 04 00 00 00 followed by the four
// payload bytes.
QByteArray Frame(std::uint32_t id, std::uint32_t declaredLength, const QByteArray &payload)
{
    QByteArray f;
    for (int i = 0; i < 4; ++i)
        f.append(char((id >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i)
        f.append(char((declaredLength >> (8 * i)) & 0xFF));
    return f + payload;
}

// Reads until the peer closes (or 2 s pass while the event loop runs).
QByteArray ReadAll(int fd)
{
    QByteArray out;
    // 200 rounds of a 10 ms wait give the 2 s limit. Events are processed each round because the
    // server under test lives on this same thread and would otherwise never answer.
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::processEvents();
        char buf[64];
        // MSG_DONTWAIT keeps recv from blocking the loop. A negative result (nothing yet) waits
        // another round, and 0 means the peer closed.
        const ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0)
            out.append(buf, n);
        else if (n == 0)
            return out;
        QTest::qWait(10);
    }
    return out;
}

// Leaves a socket file that nothing listens on, as a killed listener does.
void MakeStaleSocket(const QString &path)
{
    // Binding creates the socket file; closing without unlinking leaves the file behind with no
    // listener, so later connects to it fail.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    std::memcpy(addr.sun_path, p.constData(), p.size());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
        listen(fd, 1);
    close(fd);
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private:
    // Serves as XDG_RUNTIME_DIR for the whole run, so the channel's socket lands in a private
    // temporary folder; tests that change the variable set it back to this path.
    QTemporaryDir FRuntime;

private slots:
    void initTestCase();

    void engineCommandExample();
    void engineCommand_data();
    void engineCommand();
    void webDictCommands();
    void decodeCommand_data();
    void decodeCommand();

    void resultTexts();
    void engineBases();
    void resultRoundTrip_data();
    void resultRoundTrip();
    void readResult_data();
    void readResult();

    void dialect_data();
    void dialect();
    void deepNesting();
    void typedReads();

    void runtimeFolder();
    void channelRoundTrip();
    void channelAnswerByte();
    void channelNoListener();
    void channelBadPeers_data();
    void channelBadPeers();
    void channelSilentPeerDoesNotBlock();
    void channelClientGivesUp();
    void channelOtherUser();

    void services();
    void shippedServices();

    void workerProcess_data();
    void workerProcess();
    void workerWithoutListener();
};

void TestProtocol::initTestCase()
{
    QVERIFY(FRuntime.isValid());
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
}

// ---- commands -----------------------------------------------------------

void TestProtocol::engineCommandExample()
{
    // Fields come in the order ln, s, sl, tl, each value wrapped in the marker, and the whole text
    // sits inside double quotes; the space in "ice cream" stays a space here.
    const QString cmd = BuildEngineCommand(u"youdao"_s, u"ice cream"_s, 1033, 2052);
    QCOMPARE(cmd, u"\"{ln:<yInhAo>youdao<yInhAo>,s:<yInhAo>ice cream<yInhAo>,sl:<yInhAo>1033"
                  "<yInhAo>,tl:<yInhAo>2052<yInhAo>}\""_s);
    // CommandArgument drops the first and last characters, the outer quotes, leaving what a worker
    // receives as its argument.
    QCOMPARE(CommandArgument(cmd), cmd.mid(1, cmd.size() - 2));
}

void TestProtocol::engineCommand_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("s"); // what stands between the quote marks of s
    // The rows show the escaping rules: a comma gets a backslash before it, a backslash is
    // doubled, and a double quote becomes a backslash followed by the marker. Line breaks and
    // Chinese text pass unchanged.
    QTest::newRow("comma and backslash") << u"a,b\\c"_s << u"a\\,b\\\\c"_s;
    QTest::newRow("double quote") << u"say \"hi\""_s << u"say \\<yInhAo>hi\\<yInhAo>"_s;
    // x followed by a backslash and a quote becomes x, then two backslashes for the doubled
    // backslash, then a backslash and the marker for the quote.
    QTest::newRow("backslash before quote") << u"x\\\""_s << u"x\\\\\\<yInhAo>"_s;
    QTest::newRow("trailing backslash") << u"dir\\"_s << u"dir\\\\"_s;
    QTest::newRow("lines") << u"one\r\ntwo"_s << u"one\r\ntwo"_s;
    QTest::newRow("chinese") << u"你好"_s << u"你好"_s;
    QTest::newRow("empty") << QString() << QString();
}

// The query reaches the engine unchanged whatever it holds.
void TestProtocol::engineCommand()
{
    QFETCH(QString, query);
    QFETCH(QString, s);
    const QString cmd = BuildEngineCommand(u"qq"_s, query, 2052, 1033);
    QCOMPARE(cmd, u"\"{ln:<yInhAo>qq<yInhAo>,s:<yInhAo>"_s + s +
                      u"<yInhAo>,sl:<yInhAo>2052<yInhAo>,tl:<yInhAo>1033<yInhAo>}\""_s);
    // false selects the engine-worker reading; the web-dictionary reading, true, is tested in
    // webDictCommands.
    const auto decoded = DecodeWorkerCommand(CommandArgument(cmd), false);
    QVERIFY(decoded);
    QCOMPARE(decoded->ln, u"qq"_s);
    // Decoding undoes every escape, so the original query comes back for each row.
    QCOMPARE(decoded->s, query);
    QCOMPARE(decoded->sl, 2052);
    QCOMPARE(decoded->tl, 1033);
}

void TestProtocol::webDictCommands()
{
    // Web dictionary commands use ln a and the fields sa, sn, sp, sl, tl, s in that order. Unlike
    // the engine command, spaces in sn and s are written as the <kOnGe> marker here.
    const QString search = BuildWebDictSearchCommand(u"http://t.example/q.php"_s, u"li \"x\""_s,
                                                     u"0123456789abcdef0123456789abcdef"_s, 2052,
                                                     1033, u"ice cream\\"_s);
    QCOMPARE(search,
             u"\"{ln:<yInhAo>a<yInhAo>,sa:<yInhAo>http://t.example/q.php<yInhAo>,sn:<yInhAo>li"
             "<kOnGe>\\<yInhAo>x\\<yInhAo><yInhAo>,sp:<yInhAo>0123456789abcdef0123456789abcdef"
             "<yInhAo>,sl:<yInhAo>2052<yInhAo>,tl:<yInhAo>1033<yInhAo>,s:<yInhAo>ice<kOnGe>"
             "cream\\\\<yInhAo>}\""_s);
    // Passing true turns <kOnGe> back into spaces, restoring both sn and s.
    const auto decoded = DecodeWorkerCommand(CommandArgument(search), true);
    QVERIFY(decoded);
    QCOMPARE(decoded->ln, u"a"_s);
    QCOMPARE(decoded->sa, u"http://t.example/q.php"_s);
    QCOMPARE(decoded->sn, u"li \"x\""_s);
    QCOMPARE(decoded->s, u"ice cream\\"_s);
    QCOMPARE(decoded->sl, 2052);
    // A search command has no checkconnect field, which decodes as empty.
    QVERIFY(decoded->checkconnect.isEmpty());
    // The engine workers do not turn "<kOnGe>" back.
    QCOMPARE(DecodeWorkerCommand(CommandArgument(search), false)->s, u"ice<kOnGe>cream\\"_s);

    // The check command has only ln, sa, sn and sp plus checkconnect True: no languages and no
    // query.
    const QString check = BuildWebDictCheckCommand(u"http://t.example"_s, u"Li Ming"_s, u"ab"_s);
    QCOMPARE(check, u"\"{ln:<yInhAo>a<yInhAo>,sa:<yInhAo>http://t.example<yInhAo>,sn:<yInhAo>"
                    "Li Ming<yInhAo>,sp:<yInhAo>ab<yInhAo>,checkconnect:<yInhAo>True<yInhAo>}\""_s);
    const auto decodedCheck = DecodeWorkerCommand(CommandArgument(check), true);
    QVERIFY(decodedCheck);
    QCOMPARE(decodedCheck->checkconnect, u"True"_s);
    QCOMPARE(decodedCheck->sn, u"Li Ming"_s);

    // An online engine's check: the engine command of one small request.
    const QString engineCheck = BuildEngineCheckCommand(u"deepl"_s);
    // The engine check is the fixed query hello with sl 1033 and tl 2052, plus checkconnect True.
    QCOMPARE(engineCheck,
             u"\"{ln:<yInhAo>deepl<yInhAo>,s:<yInhAo>hello<yInhAo>,sl:<yInhAo>1033"
             "<yInhAo>,tl:<yInhAo>2052<yInhAo>,checkconnect:<yInhAo>True<yInhAo>}\""_s);
    const auto decodedEngine = DecodeWorkerCommand(CommandArgument(engineCheck), false);
    QVERIFY(decodedEngine);
    QCOMPARE(decodedEngine->s, u"hello"_s);
    QCOMPARE(decodedEngine->checkconnect, u"True"_s);
}

void TestProtocol::decodeCommand_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("ln");
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("sl");
    QTest::addColumn<int>("tl");
    // In rows where parses is false, the other columns go unused, because decodeCommand returns
    // before reading them.
    QTest::newRow("no argument") << QString() << false << QString() << QString() << 0 << 0;
    QTest::newRow("not json") << u"hello"_s << false << QString() << QString() << 0 << 0;
    // The decoder keeps ln as written; the workerProcess rows show that the worker lower-cases it
    // later.
    QTest::newRow("mixed case code kept")
        << u"{ln:<yInhAo>YouDao<yInhAo>,s:<yInhAo>x<yInhAo>,sl:<yInhAo>1033<yInhAo>,tl:<yInhAo>"
           "2052<yInhAo>}"_s
        << true << u"YouDao"_s << u"x"_s << 1033 << 2052;
    // Missing fields read as empty or 0, and a non-numeric language reads as 0; the command still
    // parses.
    QTest::newRow("languages missing or not numbers")
        << u"{ln:<yInhAo>qq<yInhAo>,sl:<yInhAo>en<yInhAo>}"_s << true << u"qq"_s << QString() << 0
        << 0;
    // A value beyond the integer range reads as 0, while the bare number -3, written without
    // markers, is taken as it is.
    QTest::newRow("language out of range")
        << u"{ln:<yInhAo>qq<yInhAo>,s:<yInhAo><yInhAo>,sl:<yInhAo>99999999999<yInhAo>,tl:-3}"_s
        << true << u"qq"_s << QString() << 0 << -3;
    // A literal "<yInhAo>" typed in a query turns into a quote and breaks the text.
    QTest::newRow("marker typed in query")
        << u"{ln:<yInhAo>qq<yInhAo>,s:<yInhAo>a<yInhAo>b<yInhAo>}"_s << false << QString()
        << QString() << 0 << 0;
    // The marker is matched case-sensitively, so a lower-case spelling stays part of the text.
    QTest::newRow("lower-case marker is text")
        << u"{ln:<yInhAo>qq<yInhAo>,s:<yInhAo>a<yinhao>b<yInhAo>}"_s << true << u"qq"_s
        << u"a<yinhao>b"_s << 0 << 0;
    QTest::newRow("line breaks travel raw")
        << u"{ln:<yInhAo>qq<yInhAo>,s:<yInhAo>a\nb\tc<yInhAo>}"_s << true << u"qq"_s << u"a\nb\tc"_s
        << 0 << 0;
}

void TestProtocol::decodeCommand()
{
    QFETCH(QString, argument);
    QFETCH(bool, parses);
    const auto decoded = DecodeWorkerCommand(argument, false);
    // The decoded result converts to bool, which is false when the argument was refused.
    QCOMPARE(bool(decoded), parses);
    if (!decoded)
        return;
    QTEST(decoded->ln, "ln");
    QTEST(decoded->s, "s");
    QTEST(int(decoded->sl), "sl");
    QTEST(int(decoded->tl), "tl");
}

// ---- results ------------------------------------------------------------

void TestProtocol::resultTexts()
{
    // An empty item list is still written, as list:[].
    QCOMPARE(BuildListResult(u"dict"_s, u"youdao"_s, {}, TItemShape::Dict),
             u"{successed:\"true\",datatype:\"dict\",libname:\"youdao\",list:[]}"_s);
    // TResultItem's fields, in order, are src, tar, cx and hy, as the DictHy row shows; the Dict
    // shape writes only the first three.
    const QList<TResultItem> items{{QString(), u"冰淇淋"_s, u"n."_s, QString()},
                                   {QString(), u"the \"ice\" cream"_s, QString(), QString()},
                                   {QString(), u"C:\\dir\\"_s, QString(), QString()}};
    QCOMPARE(BuildListResult(u"dict"_s, u"youdao"_s, items, TItemShape::Dict),
             u"{successed:\"true\",datatype:\"dict\",libname:\"youdao\",list:["
             "{src:\"\",tar:\"冰淇淋\",cx:\"n.\"},"
             "{src:\"\",tar:\"the \\\"ice\\\" cream\",cx:\"\"},"
             "{src:\"\",tar:\"C:\\\\dir\\\\\",cx:\"\"}]}"_s);
    // The Pair shape writes src and tar only and drops the other two fields.
    QCOMPARE(
        BuildListResult(u"exam"_s, u"jukuu"_s, {{u"a"_s, u"b"_s, u"x"_s, u"y"_s}},
                        TItemShape::Pair),
        u"{successed:\"true\",datatype:\"exam\",libname:\"jukuu\",list:[{src:\"a\",tar:\"b\"}]}"_s);
    QCOMPARE(BuildListResult(u"dict"_s, u"Term"_s, {{u"s"_s, u"t"_s, u"c"_s, u"h"_s}},
                             TItemShape::DictHy),
             u"{successed:\"true\",datatype:\"dict\",libname:\"Term\",list:[{src:\"s\",tar:\"t\","
             "cx:\"c\",hy:\"h\"}]}"_s);
    // When the check succeeds, the given message is ignored and a fixed success text is written; a
    // failure falls back to a fixed text only when its message is empty.
    QCOMPARE(
        BuildCheckResult(u"a"_s, true, u" \t"_s),
        u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"True\",msg:\"连接成功!\"}"_s);
    QCOMPARE(
        BuildCheckResult(u"a"_s, false, QString()),
        u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"False\",msg:\"连接失败!\"}"_s);
    // A failure with its own message writes that message, escaped like list values.
    QCOMPARE(BuildCheckResult(u"a"_s, false, u"bad \"login\""_s),
             u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"False\","
             "msg:\"bad \\\"login\\\"\"}"_s);
}

namespace {
// These minimal engines just report success from Search, so the test exercises only the bases'
// JsonData writing.
struct TDictT : TdictLib
{
    bool Search() override { return true; }
};
struct TExamT : TExamLib
{
    bool Search() override { return true; }
};
struct TTextT : TTextLib
{
    bool Search() override { return true; }
};
} // namespace

// Each base writes its own result kind and item shape.
void TestProtocol::engineBases()
{
    TDictT dict;
    QVERIFY(dict.FIE);
    dict.LibName = u"qq"_s;
    // Dict records hold src, tar and cx and are written with the Dict item shape.
    dict.dictRecList.append({u"s"_s, u"t\\"_s, u"n."_s});
    QCOMPARE(dict.JsonData(), u"{successed:\"true\",datatype:\"dict\",libname:\"qq\",list:["
                              "{src:\"s\",tar:\"t\\\\\",cx:\"n.\"}]}"_s);
    TExamT exam;
    exam.LibName = u"jukuu"_s;
    exam.ExamRecList.append({u"The \"apple\"."_s, u"苹果。"_s});
    // An empty pair is still written, with both members as empty strings.
    exam.ExamRecList.append({QString(), QString()});
    QCOMPARE(exam.JsonData(),
             u"{successed:\"true\",datatype:\"exam\",libname:\"jukuu\",list:["
             "{src:\"The \\\"apple\\\".\",tar:\"苹果。\"},{src:\"\",tar:\"\"}]}"_s);
    TTextT text;
    text.LibName = u"bing"_s;
    // With no records, the list is written empty rather than left out.
    QCOMPARE(text.JsonData(), u"{successed:\"true\",datatype:\"text\",libname:\"bing\",list:[]}"_s);
    text.TextRecList.append({QString(), u"Hello"_s});
    QCOMPARE(text.JsonData(), u"{successed:\"true\",datatype:\"text\",libname:\"bing\",list:["
                              "{src:\"\",tar:\"Hello\"}]}"_s);

    // The dispatcher table: codes compared in lower case, unknown codes give nothing.
    TExamLibCenter center;
    // Registration stores the code in lower case, and Create matches it exactly, so callers must
    // lower-case the code first: jukuu finds the engine, JuKuu does not.
    center.Register<TExamT>(u"JuKuu"_s);
    QVERIFY(center.Create(u"jukuu"_s));
    QVERIFY(!center.Create(u"JuKuu"_s));
    QVERIFY(!center.Create(u"iciba"_s));
}

void TestProtocol::resultRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    // Each value holds something the writer must escape or the reader must unescape; the test only
    // requires that it comes back equal.
    QTest::newRow("plain") << u"meaning"_s;
    QTest::newRow("double quote") << u"say \"hi\""_s;
    QTest::newRow("backslash sequences") << u"\\n is not a line break, \\u4e2d neither"_s;
    QTest::newRow("trailing backslash") << u"end\\"_s;
    QTest::newRow("control characters") << u"a\r\nb\tc\x01"_s;
    QTest::newRow("surrogate pair and nul") << u"😀 x"_s + QChar(0) + u"y"_s;
    QTest::newRow("braces and commas") << u"{a:[1,2]},\"x\":"_s;
}

// Whatever an engine finds reaches the main program's reader unchanged.
void TestProtocol::resultRoundTrip()
{
    QFETCH(QString, value);
    // The value goes into both tar and cx, so a loss in either member fails the row.
    const QString text = BuildListResult(u"dict"_s, u"qq"_s, {{QString(), value, value, QString()}},
                                         TItemShape::Dict);
    const auto r = ParseWorkerResult(text);
    QVERIFY(r);
    QVERIFY(r->hasList);
    QCOMPARE(r->list.size(), 1);
    QCOMPARE(r->list[0].tar, value);
    QCOMPARE(r->list[0].cx, value);
}

void TestProtocol::readResult_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("successed");
    QTest::addColumn<QString>("datatype");
    QTest::addColumn<QString>("libname");
    QTest::addColumn<int>("items"); // -1: no list
    QTest::newRow("not json") << u"nonsense"_s << false << false << QString() << QString() << -1;
    QTest::newRow("not an object") << u"[1]"_s << false << false << QString() << QString() << -1;
    // Without successed, the result reads as failed but still parses, and datatype and list are
    // still read.
    QTest::newRow("successed missing")
        << u"{datatype:\"dict\",list:[]}"_s << true << false << u"dict"_s << QString() << 0;
    // successed is read by truthiness, not by its text: the string "false" is non-empty and so
    // reads as true. datatype comes back lower-cased, while libname stays as written.
    QTest::newRow("successed \"false\" is true")
        << u"{successed:\"false\",datatype:\"DICT\",libname:\"Term\",list:[{}]}"_s << true << true
        << u"dict"_s << u"Term"_s << 1;
    // An empty string, literal false, 0 and null all read as false; any other number, such as -2,
    // reads as true.
    QTest::newRow("successed empty")
        << u"{successed:\"\"}"_s << true << false << QString() << QString() << -1;
    QTest::newRow("successed literal false")
        << u"{successed:false}"_s << true << false << QString() << QString() << -1;
    QTest::newRow("successed zero")
        << u"{successed:0}"_s << true << false << QString() << QString() << -1;
    QTest::newRow("successed number")
        << u"{successed:-2}"_s << true << true << QString() << QString() << -1;
    QTest::newRow("successed null")
        << u"{successed:null}"_s << true << false << QString() << QString() << -1;
    // Quoted member names, blanks between tokens and text after the closing brace are all
    // accepted; the two list items each lack cx and hy.
    QTest::newRow("quoted names, blanks")
        << u" { \"successed\" : true , \"datatype\" : \"Exam\" , \"libname\" : \"JuKuu\" ,"
           " \"list\" : [ {\"src\":\"a\"} , {\"tar\":\"b\"} ] } trailing"_s
        << true << true << u"exam"_s << u"JuKuu"_s << 2;
    // A list that is not an array leaves hasList false, which the test shows as -1 items.
    QTest::newRow("list not an array")
        << u"{successed:\"true\",list:\"x\"}"_s << true << true << QString() << QString() << -1;
}

void TestProtocol::readResult()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(int, items);
    const auto r = ParseWorkerResult(text);
    QCOMPARE(bool(r), parses);
    if (!r)
        return;
    QTEST(r->successed, "successed");
    QTEST(r->datatype, "datatype");
    QTEST(r->libname, "libname");
    QCOMPARE(r->hasList ? int(r->list.size()) : -1, items);
    for (const TResultItem &item : r->list) // missing members read as empty
        QVERIFY(item.cx.isEmpty() && item.hy.isEmpty());
}

// ---- the dialect --------------------------------------------------------

void TestProtocol::dialect_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("written"); // empty: refused
    // Names such as a and _x$ are written bare, while "b c", which holds a space, stays quoted.
    QTest::newRow("bare and quoted names")
        << u"{a:\"1\",\"b c\":2,_x$:[]}"_s << u"{a:\"1\",\"b c\":2,_x$:[]}"_s;
    QTest::newRow("escapes") << u"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u4E2d\"]"_s
                             << u"[\"\\\"\\\\/\b\f\n\r\t中\"]"_s;
    // A backslash before any other character yields that character, including a comma or a Chinese
    // character.
    QTest::newRow("other escaped characters stand for themselves")
        << u"[\"\\,\\q\\'\\中\"]"_s << u"[\",q'中\"]"_s;
    QTest::newRow("short \\u is a u") << u"[\"\\u12g\"]"_s << u"[\"u12g\"]"_s;
    QTest::newRow("raw control characters") << u"[\"a\nb\tc\x01\"]"_s << u"[\"a\nb\tc\x01\"]"_s;
    // Only the first value is read; anything after it, even a second object or unmatched closers,
    // is ignored.
    QTest::newRow("trailing text ignored") << u"{a:1} {b:2} garbage"_s << u"{a:1}"_s;
    QTest::newRow("closing extra") << u"[1]]]"_s << u"[1]"_s;
    QTest::newRow("blanks between tokens")
        << u" \r\n{ a : [ 1 , true , null ] }"_s << u"{a:[1,true,null]}"_s;
    // Integers are kept exactly, down to -9223372036854775808. -0 becomes 0, 2e3 becomes 2000, and
    // 99999999999999999999, beyond the 64-bit range, becomes a floating value written as 1e+20.
    QTest::newRow("numbers") << u"[-0,12,-9223372036854775808,1.5,2e3,99999999999999999999]"_s
                             << u"[0,12,-9223372036854775808,1.5,2000,1e+20]"_s;
    QTest::newRow("scalar top level") << u"\"x\""_s << u"\"x\""_s;
    // Both members named a are kept, in order, rather than the later one replacing the earlier.
    QTest::newRow("duplicate names kept") << u"{a:1,a:2}"_s << u"{a:1,a:2}"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << u" \n "_s << QString();
    QTest::newRow("truncated object") << u"{a:\"1\""_s << QString();
    QTest::newRow("truncated member") << u"{a:"_s << QString();
    QTest::newRow("truncated name") << u"{a"_s << QString();
    QTest::newRow("unterminated string") << u"\"abc"_s << QString();
    QTest::newRow("backslash at the end") << u"\"abc\\"_s << QString();
    QTest::newRow("unclosed array") << u"[1,2"_s << QString();
    // Every refused row must also leave a non-empty error text.
    QTest::newRow("trailing comma") << u"[1,]"_s << QString();
    QTest::newRow("missing colon") << u"{a \"1\"}"_s << QString();
    QTest::newRow("bad literal") << u"[tru]"_s << QString();
    QTest::newRow("literal glued to a name") << u"[truex]"_s << QString();
    QTest::newRow("bad number") << u"[-]"_s << QString();
    // The writer's output for a lone surrogate is never compared, because dialect returns early
    // for this row.
    QTest::newRow("lone surrogate escape") << u"[\"\\ud800\"]"_s << u"[\"\\ud800\"]"_s;
}

void TestProtocol::dialect()
{
    QFETCH(QString, input);
    QFETCH(QString, written);
    QString error;
    const auto v = ParseJson(input, &error);
    if (written.isEmpty()) {
        // If a refused input parses anyway, its rewritten form becomes the failure message.
        QVERIFY2(!v, qPrintable(WriteJson(v.value_or(JsonValue()))));
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(v, qPrintable(error));
    // Only this row checks the parsed value: the escape must give the single UTF-16 unit 0xD800,
    // kept as it is.
    if (QTest::currentDataTag() == QByteArrayLiteral("lone surrogate escape")) {
        QCOMPARE(v->at(0).AsString(), QString(QChar(char16_t(0xD800))));
        return;
    }
    QCOMPARE(WriteJson(*v), written);
    // What the writer writes, the reader reads back the same.
    const auto again = ParseJson(WriteJson(*v));
    QVERIFY(again);
    QCOMPARE(WriteJson(*again), written);
}

void TestProtocol::deepNesting()
{
    // Builds depth openers followed by depth closers; for example, 3 gives [[[]]].
    const auto nest = [](int depth, QChar open, QChar close) -> QString {
        return QString(depth, open) + QString(depth, close);
    };
    // JsonMaxDepth levels are accepted and one more is refused, for arrays and objects alike.
    QVERIFY(ParseJson(nest(JsonMaxDepth, u'[', u']')));
    QVERIFY(!ParseJson(nest(JsonMaxDepth + 1, u'[', u']')));
    QString objects;
    for (int i = 0; i < JsonMaxDepth + 1; ++i)
        objects += u"{a:"_s;
    objects += u"1"_s + QString(JsonMaxDepth + 1, u'}');
    QVERIFY(!ParseJson(objects));
    // Far beyond the limit, unclosed: refused, not a crash.
    QString error;
    // The error names depth rather than the missing closers, so the limit is enforced while
    // descending, before the end of the input is reached.
    QVERIFY(!ParseJson(QString(1000000, u'['), &error));
    QVERIFY(error.contains(u"deep"_s));
}

void TestProtocol::typedReads()
{
    const auto v = ParseJson(
        u"{n:\"123\",neg:\"-5\",blank:\" 12\",mixed:\"12a\",huge:\"99999999999999999999\","
        "num:3.7,t:true,f:false,z:null,o:{x:\"1\"},a:[\"p\",{q:1}],s:\"\"}"_s);
    QVERIFY(v);
    QCOMPARE(v->I(u"n"), 123);
    QCOMPARE(v->I(u"neg"), -5);
    // A leading blank, a trailing letter or an overflowing value each read as 0, not as a partial
    // number.
    QCOMPARE(v->I(u"blank"), 0);
    QCOMPARE(v->I(u"mixed"), 0);
    QCOMPARE(v->I(u"huge"), 0);
    // A real number is cut toward zero (3.7 gives 3), and true reads as 1.
    QCOMPARE(v->I(u"num"), 3);
    QCOMPARE(v->I(u"t"), 1);
    QCOMPARE(v->I(u"missing"), 0);
    QCOMPARE(v->S(u"num"), u"3.7"_s);
    QCOMPARE(v->S(u"t"), u"true"_s);
    // S writes numbers and booleans as their text and an object in the dialect, but gives empty
    // for null and for a missing member.
    QCOMPARE(v->S(u"z"), QString());
    QCOMPARE(v->S(u"missing"), QString());
    QCOMPARE(v->S(u"o"), u"{x:\"1\"}"_s);
    QCOMPARE(v->A(u"a").at(1).S(u"q"), u"1"_s);
    // Indexing past the end of an array gives a missing value rather than failing.
    QVERIFY(v->A(u"a").at(5).isMissing());
    // B is true for objects, arrays, true and non-empty strings, and false for false, null, the
    // empty string and a missing member.
    QVERIFY(v->B(u"o") && v->B(u"a") && v->B(u"t") && v->B(u"n"));
    QVERIFY(!v->B(u"f") && !v->B(u"z") && !v->B(u"s") && !v->B(u"missing"));
    // Reads through something that is not an object or array give nothing.
    QVERIFY(v->O(u"n").O(u"x").isMissing());
    QCOMPARE(v->O(u"missing").A(u"list").size(), std::size_t(0));
}

// ---- the channel --------------------------------------------------------

void TestProtocol::runtimeFolder()
{
    // A separate folder stands in for FRuntime during this test, and FRuntime is set back at its
    // end.
    QTemporaryDir base;
    qputenv("XDG_RUNTIME_DIR", base.path().toLocal8Bit());
    const QString folder = base.path() + u"/vornilex"_s;
    // Passing false only looks for the folder; passing true also creates it with mode 0700.
    QCOMPARE(RuntimeFolder(false), QString()); // not there, not made
    QCOMPARE(RuntimeFolder(true), folder);
    struct stat st;
    QCOMPARE(stat(folder.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // The channel's socket file lives directly in this folder.
    QCOMPARE(ChannelSocketPath(), folder + u"/TVornfrmMain"_s);

    // Opened up by someone: closed again.
    chmod(folder.toLocal8Bit().constData(), 0777);
    // A folder whose permissions were opened up is tightened back to 0700, even by a lookup that
    // creates nothing.
    QCOMPARE(RuntimeFolder(false), folder);
    stat(folder.toLocal8Bit().constData(), &st);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    // A link or a file in its place is not used.
    QDir(folder).removeRecursively();
    // A symbolic link at the folder's path is refused, even though it points to a real directory.
    QVERIFY(QFile::link(base.path(), folder));
    QCOMPARE(RuntimeFolder(true), QString());
    QFile::remove(folder);
    QFile f(folder);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A plain file at that path is refused too, and ChannelSocketPath(true) then gives an empty
    // string instead of a path inside it.
    QCOMPARE(RuntimeFolder(true), QString());
    QCOMPARE(ChannelSocketPath(true), QString());
    QFile::remove(folder);

    // Another user's folder is not used (needs root to make one).
    if (getuid() == 0) {
        QVERIFY(QDir().mkdir(folder));
        chmod(folder.toLocal8Bit().constData(), 0700);
        // Setting uid and gid to 65534 gives the folder another owner; a folder owned by someone
        // else is refused, even with mode 0700.
        QCOMPARE(chown(folder.toLocal8Bit().constData(), 65534, 65534), 0);
        QCOMPARE(RuntimeFolder(true), QString());
    }

    // Without XDG_RUNTIME_DIR: a per-user folder under /tmp.
    qunsetenv("XDG_RUNTIME_DIR");
    // The fallback folder name ends in the user's uid, so each user gets a separate folder.
    QCOMPARE(RuntimeFolder(true), u"/tmp/vornilex-"_s + QString::number(getuid()));
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
}

void TestProtocol::channelRoundTrip()
{
    TChannelServer server;
    // Listen with no path uses ChannelSocketPath, which sits inside FRuntime.
    QVERIFY(server.Listen());
    QCOMPARE(server.SocketPath(), ChannelSocketPath());
    QList<QPair<quint32, QString>> got;
    std::atomic<bool> handlerFinished{false};
    // The handler runs on the main thread, inside the event loop that the QTRY below spins.
    server.SetHandler([&](std::uint32_t id, const QString &text) {
        got.append({id, text});
        // The handler may let the event loop run; the sender waits for it.
        QTest::qWait(100);
        handlerFinished = true;
    });
    QSignalSpy spy(&server, &TChannelServer::MessageReceived);

    // The text holds Chinese, a surrogate pair and an embedded NUL, so the channel must carry the
    // exact UTF-16 text and not stop at the first zero.
    const QString text = u"{successed:\"true\",list:[{tar:\"冰淇淋 😀\"}]}"_s + QChar(0) + u"x"_s;
    bool finishedWhenAnswered = false;
    {
        std::atomic<bool> done{false};
        std::atomic<bool> result{false};
        // SendToMainWindow blocks until it is answered, and the server answers from this thread's
        // event loop, so the send runs on its own thread.
        std::thread t([&] {
            result = SendToMainWindow(kMsgCopyData, text);
            // Reading handlerFinished right after the send returns shows that the answer comes
            // only after the handler returns, even though the handler itself waited 100 ms.
            finishedWhenAnswered = handlerFinished;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        t.join();
        QVERIFY(result);
    }
    QVERIFY(finishedWhenAnswered);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].first, kMsgCopyData);
    QCOMPARE(got[0].second, text);
    QCOMPARE(spy.size(), 1);

    handlerFinished = false;
    AsyncSend show(kMsgShowWindow, QString(), 10000, QString());
    QTRY_VERIFY_WITH_TIMEOUT(show.done, 10000);
    QVERIFY(show.result);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].first, kMsgShowWindow);
    QVERIFY(got[1].second.isEmpty());

    // A result of any length travels in one message.
    const QString large = QString(3 * 1024 * 1024, u'字') + u"end"_s;
    AsyncSend big(kMsgCopyData, large, 10000, QString());
    QTRY_VERIFY_WITH_TIMEOUT(big.done, 10000);
    QVERIFY(big.result);
    QCOMPARE(got.last().second.size(), large.size());
    // Sizes are compared first; the content check uses a plain == because QCOMPARE would print
    // both strings on failure.
    QVERIFY(got.last().second == large);

    // A socket file left behind by a killed listener does not stop a new one.
    server.Close();
    // The old server is closed first, then a stale socket file is made at the same path for the
    // second server to replace.
    MakeStaleSocket(ChannelSocketPath());
    QVERIFY(QFileInfo::exists(ChannelSocketPath()));
    TChannelServer second;
    QVERIFY(second.Listen());
    // This handler appends to the same got list, so got.last() is this server's message.
    second.SetHandler([&](std::uint32_t id, const QString &t) { got.append({id, t}); });
    AsyncSend again(kMsgCopyData, u"x"_s, 10000, QString());
    QTRY_VERIFY_WITH_TIMEOUT(again.done, 10000);
    QVERIFY(again.result);
    QCOMPARE(got.last().second, u"x"_s);
}

void TestProtocol::channelAnswerByte()
{
    TChannelServer server;
    QVERIFY(server.Listen());
    QString received;
    server.SetHandler([&](std::uint32_t, const QString &t) { received = t; });
    // A raw socket lets the test control every byte and see exactly what the server writes back.
    const int fd = RawConnect(server.SocketPath());
    QVERIFY(fd >= 0);
    const QByteArray payload("h\0i\0", 4); // "hi" in UTF-16LE
    const QByteArray frame = Frame(0x4A, 4, payload);
    QCOMPARE(write(fd, frame.constData(), frame.size()), ssize_t(frame.size()));
    QCOMPARE(ReadAll(fd), QByteArray(1, '\0')); // one byte 0, then the server closes
    close(fd);
    // ReadAll processed events, so the handler has already run by the time the connection closed.
    QCOMPARE(received, u"hi"_s);
}

void TestProtocol::channelNoListener()
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/TVornfrmMain"_s;
    // Each failing send must return within its 2000 ms timeout instead of hanging.
    QVERIFY(!SendToMainWindow(kMsgCopyData, u"x"_s, 2000, path)); // no file
    // A socket file nobody listens on any more.
    MakeStaleSocket(path);
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!SendToMainWindow(kMsgCopyData, u"x"_s, 2000, path));
    // A runtime folder that is not usable: nothing is sent.
    QTemporaryDir other;
    // SendToMainWindow with no path argument uses the runtime folder, and the variable is set back
    // to FRuntime right after.
    qputenv("XDG_RUNTIME_DIR", (other.path() + u"/missing"_s).toLocal8Bit());
    QVERIFY(!SendToMainWindow(kMsgCopyData, u"x"_s));
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
}

void TestProtocol::channelBadPeers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An id the server does not know, with a valid two-byte payload.
    QTest::newRow("unknown message") << Frame(0x1234, 2, QByteArray("x\0", 2));
    // Declared lengths count bytes ("hi" is declared as 4), so 0xFFFFFFFF is far over the limit,
    // whatever follows it.
    QTest::newRow("oversized") << Frame(0x4A, 0xFFFFFFFFu, QByteArray("xxxx"));
    // kChannelMaxPayload + 2 stays even, so only the size rule can refuse it, not the odd-count
    // rule.
    QTest::newRow("just over the limit") << Frame(0x4A, kChannelMaxPayload + 2, QByteArray());
    // UTF-16 needs an even byte count, so a declared length of 3 is refused.
    QTest::newRow("odd byte count") << Frame(0x4A, 3, QByteArray("abc"));
    // Only 2 of the declared 100 bytes arrive, so the connection is dropped when the read timeout
    // runs out.
    QTest::newRow("half a frame") << Frame(0x4A, 100, QByteArray("ab"));
    QTest::newRow("half a header") << QByteArray("\x4a\0\0", 3);
    // Connecting and sending nothing is likewise dropped by the timeout.
    QTest::newRow("nothing") << QByteArray();
}

// Garbage, an oversized frame or a peer that stops halfway is dropped, the
// handler never sees it, and the next sender gets through.
void TestProtocol::channelBadPeers()
{
    QFETCH(QByteArray, bytes);
    TChannelServer server;
    // 300 ms keeps the stalled rows well inside the 5000 ms wait for the rejection.
    server.SetReadTimeout(300);
    QVERIFY(server.Listen());
    int handled = 0;
    server.SetHandler([&](std::uint32_t, const QString &) { ++handled; });
    const int fd = RawConnect(server.SocketPath());
    QVERIFY(fd >= 0);
    if (!bytes.isEmpty())
        QCOMPARE(write(fd, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
    // Each bad connection counts as exactly one rejection.
    QTRY_COMPARE_WITH_TIMEOUT(server.RejectedCount(), 1, 5000);
    QCOMPARE(ReadAll(fd), QByteArray()); // closed without an answer
    close(fd);
    QCOMPARE(handled, 0);

    // The server keeps accepting after a rejection.
    AsyncSend good(kMsgCopyData, u"ok"_s, 10000, server.SocketPath());
    QTRY_VERIFY_WITH_TIMEOUT(good.done, 10000);
    QVERIFY(good.result);
    QCOMPARE(handled, 1);
}

void TestProtocol::channelSilentPeerDoesNotBlock()
{
    TChannelServer server;
    server.SetReadTimeout(60000); // the silent peer stays connected throughout
    QVERIFY(server.Listen());
    QStringList got;
    server.SetHandler([&](std::uint32_t, const QString &t) { got.append(t); });
    // The silent peer connects and never writes, holding a connection open while the two senders
    // come in.
    const int silent = RawConnect(server.SocketPath());
    QVERIFY(silent >= 0);
    AsyncSend a(kMsgCopyData, u"first"_s, 10000, server.SocketPath());
    AsyncSend b(kMsgCopyData, u"second"_s, 10000, server.SocketPath());
    // Both sends finish while the silent peer is still connected, which shows that one stalled
    // connection does not hold up the others.
    QTRY_VERIFY_WITH_TIMEOUT(a.done && b.done, 10000);
    QVERIFY(a.result && b.result);
    // The list is sorted because the two threads may reach the server in either order.
    got.sort();
    QCOMPARE(got, (QStringList{u"first"_s, u"second"_s}));
    // No rejection is counted, because the silent peer was still within its timeout.
    QCOMPARE(server.RejectedCount(), 0);
    close(silent);
}

// A listener that takes the message but never answers: the sender gives up.
void TestProtocol::channelClientGivesUp()
{
    QTemporaryDir dir;
    // QLocalServer accepts connections, but nothing here reads from them or answers.
    QLocalServer mute;
    const QString path = dir.path() + u"/TVornfrmMain"_s;
    QVERIFY(mute.listen(path));
    // With a 300 ms timeout, the send must give up and report failure.
    AsyncSend send(kMsgCopyData, u"x"_s, 300, path);
    QTRY_VERIFY_WITH_TIMEOUT(send.done, 10000);
    QVERIFY(!send.result);
}

// Peers of another user are refused on both sides (needs root to be another user).
void TestProtocol::channelOtherUser()
{
    if (getuid() != 0)
        QSKIP("needs root to act as another user");
    QTemporaryDir dir;
    // The folder is opened to all users so the child running as uid 65534 can reach the socket
    // inside.
    chmod(dir.path().toLocal8Bit().constData(), 0777);
    const QString path = dir.path() + u"/TVornfrmMain"_s;

    // Our server, a client of another user.
    {
        TChannelServer server;
        QVERIFY(server.Listen(path));
        // The socket file is opened too, so the connect succeeds and any refusal comes from the
        // server's check of the peer's user, not from file permissions.
        chmod(path.toLocal8Bit().constData(), 0777);
        int handled = 0;
        server.SetHandler([&](std::uint32_t, const QString &) { ++handled; });
        const QByteArray frame = Frame(0x4A, 2, QByteArray("x\0", 2));
        // The child uses only plain system calls and leaves through _exit, so it runs none of the
        // parent's exit handlers. Its exit codes 2 to 4 mark setup failures, and 5 means an answer
        // was received.
        const pid_t pid = fork();
        if (pid == 0) {
            if (setuid(65534) != 0)
                _exit(2);
            const int fd = RawConnect(path);
            if (fd < 0)
                _exit(3);
            if (write(fd, frame.constData(), frame.size()) != frame.size())
                _exit(4);
            char c;
            _exit(read(fd, &c, 1) == 1 ? 5 : 0); // 0: closed without an answer
        }
        int status = -1;
        bool reaped = false;
        // Calling waitpid with WNOHANG inside QTRY lets the parent's event loop serve the child's
        // connection meanwhile; reaped stops further waitpid calls once the child has been
        // collected.
        QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = waitpid(pid, &status, WNOHANG) == pid), 10000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(handled, 0);
        // The refused client counts as one rejection.
        QCOMPARE(server.RejectedCount(), 1);
    }

    // A listener of another user: our client sends nothing to it.
    QFile::remove(path);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(addr.sun_path, p.constData(), p.size());
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0)
            _exit(3);
        // The child reads whatever arrives and replies with a zero byte, as the main window would,
        // so a client that checked only the answer byte would report success.
        const int c = accept(fd, nullptr, nullptr);
        char buf[16];
        const ssize_t n = read(c, buf, sizeof(buf));
        const char zero = 0;
        send(c, &zero, 1, MSG_NOSIGNAL); // answers as if it were the main window
        _exit(n > 0 ? 5 : 0);            // 0: nothing arrived
    }
    // Waits until the child has bound its socket at the path.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
    // The send must fail, and the child exiting with 0 shows it read nothing, so the client
    // refuses a listener of another user before writing.
    QVERIFY(!SendToMainWindow(kMsgCopyData, u"secret result"_s, 2000, path));
    int status = -1;
    bool reaped = false;
    QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = waitpid(pid, &status, WNOHANG) == pid), 10000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// ---- services file ------------------------------------------------------

void TestProtocol::services()
{
    QTemporaryDir dir;
    const QString name = dir.path() + u"/services.ini"_s;
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file writes section and service names in mixed case, one address ends in a slash, and
    // dict.qq has an empty value.
    f.write("[Services]\nDict.YouDao = http://127.0.0.1:8080/\ndict.qq=\n"
            "[keys]\ndict.haici.t=k1\n[product]\nserver=http://p.example//\n");
    f.close();
    const TServices services(name);
    // Names are looked up case-insensitively, and a trailing slash is dropped from the address.
    QCOMPARE(services.Address(u"dict.youdao"_s), u"http://127.0.0.1:8080"_s);
    // Url joins the address and the given path.
    QCOMPARE(services.Url(u"DICT.youdao"_s, u"/search?q=x"_s),
             u"http://127.0.0.1:8080/search?q=x"_s);
    // No address: no request address, so the engine sends nothing.
    QCOMPARE(services.Url(u"dict.qq"_s, u"/dict"_s), QString());
    QCOMPARE(services.Url(u"dict.baidu"_s, u"/s"_s), QString());
    QCOMPARE(services.Key(u"dict.haici.t"_s), u"k1"_s);
    QCOMPARE(services.Key(u"dict.haici.cid"_s), QString());
    // Both trailing slashes of the product server are dropped.
    QCOMPARE(services.ProductServer(), u"http://p.example"_s);

    // A missing file gives an empty set of services rather than failing.
    const TServices none(dir.path() + u"/missing.ini"_s);
    QCOMPARE(none.Url(u"dict.youdao"_s, u"/"_s), QString());
}

// The shipped file names every service and every client key the engines send.
void TestProtocol::shippedServices()
{
    // VORN_SOURCE_DIR must point at the source tree when the test runs.
    const QString name = qEnvironmentVariable("VORN_SOURCE_DIR") + u"/data/services.ini"_s;
    QVERIFY(QFileInfo::exists(name));
    const TServices services(name);
    for (const QString &service :
         {u"dict.youdao"_s, u"dict.qq"_s, u"dict.hujiang"_s, u"dict.haici"_s, u"dict.babylon"_s,
          u"dict.baidu"_s, u"dict.engkoo"_s, u"exam.youdao"_s, u"exam.qq"_s, u"exam.iciba"_s,
          u"exam.engkoo"_s, u"exam.jukuu"_s, u"text.bing"_s, u"text.google"_s, u"text.youdao"_s,
          u"text.worldlingo"_s}) {
        const QString address = services.Address(service);
        QVERIFY2(address.startsWith(u"http://"_s) && !address.endsWith(u'/'), qPrintable(service));
    }
    QCOMPARE(services.Key(u"dict.haici.t"_s), u"x5e1b9c3f70a2d84e6b1c0f97a3e5d28c"_s);
    QCOMPARE(services.Key(u"dict.haici.cid"_s), u"_73qPkR5Vm26915"_s);
    QCOMPARE(services.Key(u"dict.babylon.cid"_s), u"KT7359+"_s);
    QCOMPARE(services.Key(u"exam.youdao.id"_s), u"7a2f51c9e0b4d836"_s);
    QCOMPARE(services.Key(u"text.bing.appid"_s), u"3C71D0A85E24B6F9C0E1873A5D92F4B06E8A1C57"_s);
    QCOMPARE(services.Key(u"text.worldlingo.token"_s),
             u"Qm4Tz8KwLr2Hy7BcVx5Nd3Jp9Gf6Wk1Ms0Et4Ua8Yh2D-"_s);
}

// ---- a worker program, run whole ----------------------------------------

void TestProtocol::workerProcess_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected"); // empty: nothing is sent
    // Every row built with cmd uses sl 1033 and tl 2052, which the echo engine reports back in cx
    // as 1033-2052.
    const auto cmd = [](const QString &ln, const QString &q) {
        return CommandArgument(BuildEngineCommand(ln, q, 1033, 2052));
    };
    QTest::newRow("echo") << cmd(u"echo"_s, u"ice cream"_s)
                          << u"{successed:\"true\",datatype:\"dict\",libname:\"echo\",list:[{src:"
                             "\"\",tar:\"ice cream\",cx:\"1033-2052\"}]}"_s;
    QTest::newRow("quote, backslash, comma reach the engine")
        << cmd(u"echo"_s, u"a,b\\c\"d"_s)
        << u"{successed:\"true\",datatype:\"dict\",libname:\"echo\",list:[{src:\"\",tar:"
           "\"a,b\\\\c\\\"d\",cx:\"1033-2052\"}]}"_s;
    // The worker lower-cases the code before looking up the engine, and libname comes out
    // lower-case too; the raw line break passes through into the result.
    QTest::newRow("mixed case code") << cmd(u"EcHo"_s, u"你好\n世界"_s)
                                     << u"{successed:\"true\",datatype:\"dict\",libname:\"echo\","
                                        "list:[{src:\"\",tar:\"你好\n世界\",cx:\"1033-2052\"}]}"_s;
    // Missing languages reach the engine as 0, giving cx 0-0.
    QTest::newRow("languages missing")
        << u"{ln:<yInhAo>echo<yInhAo>,s:<yInhAo>x<yInhAo>}"_s
        << u"{successed:\"true\",datatype:\"dict\",libname:\"echo\",list:[{src:\"\",tar:\"x\","
           "cx:\"0-0\"}]}"_s;
    QTest::newRow("empty list") << cmd(u"empty"_s, u"x"_s)
                                << u"{successed:\"true\",datatype:\"dict\",libname:\"empty\","
                                   "list:[]}"_s;
    // Nothing is sent for an engine whose search fails, one that throws, an unknown code, an
    // unreadable argument or no argument at all, yet the worker must still exit normally with code
    // 0.
    QTest::newRow("search false") << cmd(u"none"_s, u"x"_s) << QString();
    QTest::newRow("engine throws") << cmd(u"throw"_s, u"x"_s) << QString();
    QTest::newRow("unknown code") << cmd(u"nosuch"_s, u"x"_s) << QString();
    QTest::newRow("not json") << u"{ln:"_s << QString();
    QTest::newRow("no argument") << u"<none>"_s << QString();
}

void TestProtocol::workerProcess()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    TChannelServer server;
    QVERIFY(server.Listen());
    QStringList got;
    server.SetHandler([&](std::uint32_t id, const QString &t) {
        if (id == kMsgCopyData)
            got.append(t);
    });

    QTemporaryDir work;
    QProcess worker;
    // The worker runs in an empty temporary folder, so any file it writes shows up in the final
    // check.
    worker.setWorkingDirectory(work.path());
    worker.setProgram(QString::fromUtf8(TEST_WORKER_PATH));
    if (argument != u"<none>"_s)
        worker.setArguments({argument});
    worker.start();
    QVERIFY(worker.waitForStarted());
    // Serve the channel while the worker runs.
    QTRY_VERIFY_WITH_TIMEOUT(worker.state() == QProcess::NotRunning, 20000);
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 0);
    // The worker must write nothing to standard output.
    QCOMPARE(worker.readAllStandardOutput(), QByteArray());
    // One more pass of events delivers a message whose handler had not yet run when the worker
    // ended.
    QCoreApplication::processEvents();
    if (expected.isEmpty())
        QCOMPARE(got, QStringList());
    else
        QCOMPARE(got, QStringList{expected});
    // The worker writes no file.
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestProtocol::workerWithoutListener()
{
    // A fresh runtime folder holds no socket, so the worker finds no listener.
    QTemporaryDir runtime;
    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    worker.setProcessEnvironment(env);
    worker.setProgram(QString::fromUtf8(TEST_WORKER_PATH));
    worker.setArguments({CommandArgument(BuildEngineCommand(u"echo"_s, u"x"_s, 1033, 2052))});
    worker.start();
    // With no server in this process, waitForFinished can block safely; the worker must still end
    // normally with code 0 within 20 s.
    QVERIFY(worker.waitForFinished(20000));
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
