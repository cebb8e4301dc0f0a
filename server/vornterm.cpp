// vornterm: the team term server of the shared dictionary, and the commands
// that keep its store (accounts, import, export).
#include "PasswordDigest.h"
#include "ProgramInfo.h"
#include "TermImport.h"
#include "TermServer.h"
#include "TermStore.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vornterm;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vornterm serve [--listen ADDR:PORT] [--cert FILE --key FILE] [--threads N]\n"
    "                     [--wordnet DIR] [--max-connections N] [--header-timeout SECONDS]\n"
    "                     [--idle-timeout SECONDS]\n"
    "       vornterm user add NAME [--password-stdin]\n"
    "       vornterm user passwd NAME [--password-stdin]\n"
    "       vornterm user list\n"
    "       vornterm user remove NAME\n"
    "       vornterm import FILE [--lang1 LCID --lang2 LCID] [--by NAME]\n"
    "       vornterm export [OUT] [--lang1 LCID --lang2 LCID]\n"
    "Every command takes --db STORE: an SQLite file (default terms.db, created on first use)\n"
    "or postgresql://user@host:port/dbname. The server listens on 127.0.0.1:8780 by default.\n"
    "import reads a dictionary file (.dat, languages from its header) or CSV lines\n"
    "word1,word2,nature,trade (UTF-8) with --lang1/--lang2 naming the languages of\n"
    "word1 and word2. export writes CSV (to OUT or standard output) or, when OUT ends\n"
    "in .dat, a new dictionary file. A search that finds nothing for an English word\n"
    "tries its base forms (went -> go), with the WordNet exception lists (*.exc) of\n"
    "--wordnet DIR, else of <program folder>/wordnet or /usr/share/wordnet.\n";

void Print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

int Error(const QString &message, int code = kExitFailure)
{
    Print(stderr, u"vornterm: "_s + message + u'\n');
    return code;
}

int Usage(const QString &message)
{
    Print(stderr, u"vornterm: "_s + message + u'\n');
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

struct Args
{
    QStringList positional;
    QHash<QString, QString> options;
    QStringList flags;
};

bool ParseArgs(const QStringList &argv, Args &args, QString &error)
{
    static const QStringList valued = {
        u"--db"_s,      u"--listen"_s,          u"--cert"_s,           u"--key"_s,
        u"--threads"_s, u"--wordnet"_s,         u"--lang1"_s,          u"--lang2"_s,
        u"--by"_s,      u"--max-connections"_s, u"--header-timeout"_s, u"--idle-timeout"_s};
    static const QStringList flags = {u"--password-stdin"_s};
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString &a = argv[i];
        if (a == u"-h"_s || a == u"--help"_s) {
            args.flags << u"--help"_s;
        } else if (flags.contains(a)) {
            args.flags << a;
        } else if (valued.contains(a)) {
            if (i + 1 >= argv.size()) {
                error = a + u" needs a value"_s;
                return false;
            }
            args.options.insert(a, argv[++i]);
        } else if (a.startsWith(u"--"_s)) {
            error = u"unknown option "_s + a;
            return false;
        } else {
            args.positional.append(a);
        }
    }
    return true;
}

bool ParseLcid(const Args &args, const QString &name, int &value, QString &error)
{
    value = 0;
    if (!args.options.contains(name))
        return true;
    bool ok = false;
    value = args.options.value(name).toInt(&ok);
    if (!ok || value <= 0) {
        error = name + u" needs a positive LCID (2052, 1033, ...)"_s;
        return false;
    }
    return true;
}

// ADDR:PORT, [IPv6]:PORT or PORT.
bool ParseListen(const QString &text, TServeOptions &options)
{
    QString host = u"127.0.0.1"_s, port = text;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u"]:"_s);
        if (close < 0)
            return false;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else if (text.count(u':') == 1) {
        host = text.section(u':', 0, 0);
        port = text.section(u':', 1);
    }
    bool ok = false;
    const uint p = port.toUInt(&ok);
    if (!ok || p > 65535 || !options.Address.setAddress(host))
        return false;
    options.Port = quint16(p);
    return true;
}

// The password as the client hashes it: trimmed.
bool ReadPassword(bool fromStdin, QString &password, QString &error)
{
    auto readLine = [](std::string &line) { return bool(std::getline(std::cin, line)); };
    std::string line;
    if (fromStdin) {
        if (!readLine(line)) {
            error = u"no password on standard input"_s;
            return false;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        password = vx::Trim(QString::fromStdString(line));
    } else {
        if (!::isatty(STDIN_FILENO)) {
            error = u"no terminal to ask the password on; use --password-stdin"_s;
            return false;
        }
        termios old{};
        ::tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::string again;
        std::fputs("Password: ", stderr);
        const bool ok1 = readLine(line);
        std::fputs("\nRepeat password: ", stderr);
        const bool ok2 = ok1 && readLine(again);
        std::fputs("\n", stderr);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        if (!ok2) {
            error = u"no password given"_s;
            return false;
        }
        if (line != again) {
            error = u"the two passwords differ"_s;
            return false;
        }
        password = vx::Trim(QString::fromStdString(line));
    }
    if (password.isEmpty()) {
        error = u"the password is empty"_s;
        return false;
    }
    return true;
}

int UserCommand(TTermStore &store, const Args &args)
{
    const QString sub = args.positional.value(1);
    const QString name = vx::Trim(args.positional.value(2));
    if (sub == u"list"_s) {
        if (args.positional.size() != 2)
            return Usage(u"user list takes no name"_s);
        QList<TUserRow> users;
        if (!store.ListUsers(users))
            return Error(store.LastError());
        for (const TUserRow &u : users)
            Print(stdout, u.Name + u'\t' + u.AddedAt + u'\n');
        return 0;
    }
    if (sub != u"add"_s && sub != u"passwd"_s && sub != u"remove"_s)
        return Usage(u"user add|passwd|list|remove"_s);
    if (args.positional.size() != 3 || name.isEmpty())
        return Usage(u"user "_s + sub + u" needs one NAME"_s);
    if (sub == u"remove"_s) {
        const int r = store.RemoveUser(name);
        if (r < 0)
            return Error(store.LastError());
        if (r == 0)
            return Error(u"no user "_s + name);
        Print(stderr, u"removed user "_s + name + u'\n');
        return 0;
    }
    if (sub == u"add"_s) {
        // Say so before asking for a password that would be thrown away.
        std::optional<QString> existing;
        if (!store.UserHash(TTermStore::NameKey(name), existing))
            return Error(store.LastError());
        if (existing)
            return Error(u"user "_s + name + u" exists (names compare without letter case)"_s);
    }
    QString password, why;
    if (!ReadPassword(args.flags.contains(u"--password-stdin"_s), password, why))
        return Error(why);
    // The client sends this digest; only its slow hash is stored.
    const QString hash = TTermAccounts::HashDigest(vx::PasswordDigest(password));
    if (hash.isEmpty())
        return Error(u"hashing the password failed (out of memory?)"_s);
    const int r = sub == u"add"_s ? store.AddUser(name, hash) : store.SetUserHash(name, hash);
    if (r < 0)
        return Error(store.LastError());
    if (r == 0)
        return Error(sub == u"add"_s ? QString(u"user "_s + name + u" exists"_s)
                                     : QString(u"no user "_s + name));
    Print(stderr,
          (sub == u"add"_s ? u"added user "_s : u"changed the password of "_s) + name + u'\n');
    return 0;
}

int ImportCommand(TTermStore &store, const Args &args)
{
    if (args.positional.size() != 2)
        return Usage(u"import needs one FILE"_s);
    QString why;
    int lang1 = 0, lang2 = 0;
    if (!ParseLcid(args, u"--lang1"_s, lang1, why) || !ParseLcid(args, u"--lang2"_s, lang2, why))
        return Usage(why);
    QList<TTerm> terms;
    if (!ReadTermFile(args.positional[1], lang1, lang2, terms, &why))
        return Error(why + u"; nothing imported"_s);
    QString by = args.options.value(u"--by"_s);
    if (by.isEmpty())
        by = qEnvironmentVariable("USER", u"import"_s);
    TImportCount count;
    if (!store.Import(terms, by, count))
        return Error(store.LastError() + u"; nothing imported"_s);
    Print(stderr, u"imported "_s + QString::number(count.Added) + u" terms ("_s +
                      QString::number(count.Present) + u" already present)\n"_s);
    return 0;
}

int ExportCommand(TTermStore &store, const Args &args)
{
    if (args.positional.size() > 2)
        return Usage(u"export takes at most one OUT"_s);
    QString why;
    int lang1 = 0, lang2 = 0;
    if (!ParseLcid(args, u"--lang1"_s, lang1, why) || !ParseLcid(args, u"--lang2"_s, lang2, why))
        return Usage(why);
    if (!lang1 != !lang2 || (lang1 && lang1 == lang2))
        return Usage(u"give both --lang1 and --lang2, two different LCIDs"_s);
    if (!lang1) {
        QList<TLangPair> pairs;
        if (!store.LangPairs(pairs))
            return Error(store.LastError());
        if (pairs.isEmpty())
            return Error(u"the store holds no terms"_s);
        if (pairs.size() > 1) {
            QStringList names;
            for (const TLangPair &p : pairs)
                names << QString::number(p.Lang1) + u'-' + QString::number(p.Lang2) + u" ("_s +
                             QString::number(p.Count) + u" terms)"_s;
            return Usage(u"the store holds several language pairs: "_s + names.join(u", "_s) +
                         u"; choose one with --lang1 and --lang2"_s);
        }
        lang1 = pairs[0].Lang1;
        lang2 = pairs[0].Lang2;
    }
    const QString out = args.positional.value(1, u"-"_s);
    qint64 written = 0;
    if (out.endsWith(u".dat"_s, Qt::CaseInsensitive)) {
        if (!ExportDictFile(store, lang1, lang2, out, written, &why))
            return Error(why);
    } else if (out == u"-"_s) {
        QFile file;
        if (!file.open(stdout, QIODevice::WriteOnly) ||
            !ExportCsv(store, lang1, lang2, file, written, &why))
            return Error(why);
    } else {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Error(out + u": "_s + file.errorString());
        if (!ExportCsv(store, lang1, lang2, file, written, &why) || !file.flush()) {
            file.remove();
            return Error(why);
        }
    }
    Print(stderr, u"exported "_s + QString::number(written) + u" terms ("_s +
                      QString::number(lang1) + u" and "_s + QString::number(lang2) + u")\n"_s);
    return 0;
}

int gSignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

int ServeCommand(const TStoreLocation &location, const Args &args)
{
    if (args.positional.size() != 1)
        return Usage(u"serve takes no file"_s);
    TServeOptions options;
    if (args.options.contains(u"--listen"_s) &&
        !ParseListen(args.options.value(u"--listen"_s), options))
        return Usage(u"--listen needs ADDR:PORT (127.0.0.1:8780, [::1]:8780, 0.0.0.0:8780)"_s);
    if (args.options.contains(u"--threads"_s)) {
        bool ok = false;
        options.Threads = args.options.value(u"--threads"_s).toInt(&ok);
        if (!ok || options.Threads < 1)
            return Usage(u"--threads needs a positive number"_s);
    }
    // Limits that keep idle and slow clients from holding the server from others.
    const std::pair<QString, int *> limits[] = {{u"--max-connections"_s, &options.MaxConnections},
                                                {u"--header-timeout"_s, &options.HeaderTimeoutMs},
                                                {u"--idle-timeout"_s, &options.IdleTimeoutMs}};
    for (const auto &[name, target] : limits) {
        if (!args.options.contains(name))
            continue;
        bool ok = false;
        const double v = args.options.value(name).toDouble(&ok);
        const bool seconds = name != u"--max-connections"_s;
        if (!ok || v <= 0 || v > (seconds ? 86400 : 1000000))
            return Usage(
                name + (seconds ? u" needs a number of seconds"_s : u" needs a positive number"_s));
        *target = seconds ? int(v * 1000) : int(v);
        if (*target < 1)
            *target = 1;
    }
    // Every connection takes a descriptor: the limit goes as high as allowed,
    // and the connection cap stays below it.
    const long files = RaiseOpenFileLimit();
    if (files > 0 && options.MaxConnections > files - 64) {
        options.MaxConnections = int(std::max(16L, files - 64));
        Log(u"open-file limit "_s + QString::number(files) + u": at most "_s +
            QString::number(options.MaxConnections) + u" connections"_s);
    }
    if (args.options.contains(u"--wordnet"_s)) {
        const QString dir = args.options.value(u"--wordnet"_s);
        if (QDir(dir).entryList({u"*.exc"_s}, QDir::Files).isEmpty())
            return Usage(u"--wordnet names a folder without WordNet exception lists (*.exc): "_s +
                         dir);
        options.WordFormFolders = {dir};
    } else {
        options.WordFormFolders =
            TWordForms::DefaultFolders(QCoreApplication::applicationDirPath());
    }
    const QString cert = args.options.value(u"--cert"_s), key = args.options.value(u"--key"_s);
    if (cert.isEmpty() != key.isEmpty())
        return Usage(u"TLS needs both --cert and --key"_s);
    QString why;
    if (!cert.isEmpty()) {
        if (!LoadTls(cert, key, options.TlsConfig, &why))
            return Error(why);
        options.Tls = true;
    }
    // Signals reach the event loop through a pipe, so the server ends in order.
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0)
        return Error(u"cannot set up signal handling"_s);
    struct sigaction sa
    {
    };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    TTermServer server(location);
    if (!server.Start(options, &why))
        return Error(why);
    QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    const QString scheme = options.Tls ? u"https"_s : u"http"_s;
    QString host = options.Address.toString();
    if (options.Address.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + host + u']';
    Log(u"serving "_s + location.Display() + u" at "_s + scheme + u"://"_s + host + u':' +
        QString::number(server.Port()) + u"/ with "_s + QString::number(server.Threads()) +
        u" threads"_s);
    // For scripts and tests: the port, once it accepts connections.
    Print(stdout, u"LISTENING "_s + QString::number(server.Port()) + u'\n');
    QCoreApplication::exec();
    Log(u"stopping"_s);
    server.Stop();
    Log(u"stopped"_s);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const auto rc = vx::AnswerInfoOption(argc, argv, kUsage))
        return *rc;
    QCoreApplication app(argc, argv);
    Args args;
    QString why;
    if (!ParseArgs(app.arguments().mid(1), args, why))
        return Usage(why);
    if (args.flags.contains(u"--help"_s)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QString command = args.positional.value(0);
    static const QStringList commands = {u"serve"_s, u"user"_s, u"import"_s, u"export"_s};
    if (!commands.contains(command))
        return Usage(command.isEmpty() ? u"no command"_s : u"unknown command "_s + command);
    TStoreLocation location;
    if (!TStoreLocation::Parse(args.options.value(u"--db"_s, u"terms.db"_s), location, &why))
        return Usage(why);
    if (command == u"serve"_s)
        return ServeCommand(location, args);
    TTermStore store(location);
    if (!store.Open())
        return Error(store.LastError());
    if (command == u"user"_s)
        return UserCommand(store, args);
    if (command == u"import"_s)
        return ImportCommand(store, args);
    return ExportCommand(store, args);
}
