// vornrelease: makes and signs the files of an update release.
//
//   vornrelease keygen SECRET_KEY_FILE
//   vornrelease describe --key SECRET_KEY_FILE --version V [--depends V] --url BASE
//               [--notes FILE] [--installer] [--date D] [--app NAME] --out DIR FILE[=DESTDIR]...
//   vornrelease current --version V --out DIR [--app NAME]
//   vornrelease sign --key SECRET_KEY_FILE FILE
#include "ProgramInfo.h"
#include "ReleaseDescription.h"
#include "TextFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace vx::release;

namespace {

// Command-line tool with four commands, chosen by the first positional argument: keygen writes a
// key pair, describe builds a signed release description from options and file arguments, current
// writes a version file, and sign writes a detached signature beside a file. main builds one
// QCommandLineParser holding every option and then branches on the command. Each branch checks its
// own required options and returns 2 on a usage error. Any other failure returns 1 through Fail,
// which prints to stderr. Successful branches print each path they wrote on its own line through
// Out.
int Fail(const QString &why, int code = 1)
{
    std::fprintf(stderr, "vornrelease: %s\n", why.toLocal8Bit().constData());
    return code;
}

void Out(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    // --version given alone is answered before QCoreApplication and the parser exist, and the
    // value AnswerInfoOption yields becomes the exit code.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return *vx::AnswerInfoOption(argc, argv, "");
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(
        u"Makes and signs update releases: keygen, describe, current, sign."_s);
    p.addHelpOption();
    p.addPositionalArgument(u"command"_s, u"keygen, describe, current or sign"_s);
    const QCommandLineOption key(u"key"_s, u"Secret key file."_s, u"file"_s);
    const QCommandLineOption version(u"version"_s, u"Version of the release."_s, u"v"_s);
    const QCommandLineOption depends(u"depends"_s, u"Version that must be installed first."_s,
                                     u"v"_s);
    const QCommandLineOption url(u"url"_s, u"Base address the files are served under."_s,
                                 u"address"_s);
    const QCommandLineOption notes(u"notes"_s, u"Release notes (a text file)."_s, u"file"_s);
    const QCommandLineOption installer(u"installer"_s, u"The files are installers to run."_s);
    const QCommandLineOption date(u"date"_s, u"Release date (default today)."_s, u"date"_s);
    // Because --app has a default, describe and current always get a non-empty edition name.
    const QCommandLineOption appName(u"app"_s, u"Edition name."_s, u"name"_s, u"Standard"_s);
    const QCommandLineOption out(u"out"_s, u"Output folder."_s, u"dir"_s);
    p.addOptions({key, version, depends, url, notes, installer, date, appName, out});
    // process ends the program on --help or on a parse error, so nothing below runs in those
    // cases.
    p.process(app);
    const QStringList args = p.positionalArguments();
    // With no positional argument, value(0) is empty, which falls through to the unknown-command
    // failure at the end.
    const QString command = args.value(0);

    if (command == u"keygen"_s) {
        if (args.size() != 2)
            return Fail(u"usage: vornrelease keygen SECRET_KEY_FILE"_s, 2);
        QString error;
        // An empty public key means failure, and the reason is then in error.
        const QString pub = WriteKeyPair(args.at(1), &error);
        if (pub.isEmpty())
            return Fail(error);
        Out(u"secret key: "_s + args.at(1) + u" (keep it private)"_s);
        Out(u"public key: "_s + args.at(1) + u".pub"_s);
        // This line is the text to paste into services.ini so the updater can check signatures.
        Out(u"services.ini: [update] publickey="_s + pub);
        return 0;
    }
    if (command == u"describe"_s) {
        if (!p.isSet(key) || !p.isSet(version) || !p.isSet(url) || !p.isSet(out))
            return Fail(u"describe needs --key, --version, --url and --out"_s, 2);
        QString error;
        // An empty secret is treated as failure, just as in the sign branch.
        const QByteArray secret = ReadSecretKey(p.value(key), &error);
        if (secret.isEmpty())
            return Fail(error);
        TReleaseInput release;
        release.AppName = p.value(appName);
        release.Version = p.value(version);
        release.Dependence = p.value(depends);
        release.BaseUrl = p.value(url);
        // An unset --depends or --date reaches TReleaseInput as an empty string.
        release.Date = p.value(date);
        release.Installer = p.isSet(installer);
        if (p.isSet(notes)) {
            bool ok = false;
            release.Notes = vx::ReadTextFile(p.value(notes), &ok);
            if (!ok)
                return Fail(u"cannot read "_s + p.value(notes));
        }
        // Every positional argument after the command is a file. FILE=DESTDIR splits at the first
        // '=', so "a=b/c=d" gives file "a" with destination "b/c=d", and "a" alone gives an empty
        // destination.
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString &a = args.at(i);
            const qsizetype eq = a.indexOf(u'=');
            release.Files.append(eq < 0 ? TReleaseFile{a, QString()}
                                        : TReleaseFile{a.left(eq), a.mid(eq + 1)});
        }
        // The returned path is the description; its signature is written next to it with ".sig"
        // appended, and both are printed.
        const QString path = WriteSignedDescription(release, secret, p.value(out), &error);
        if (path.isEmpty())
            return Fail(error);
        Out(path);
        Out(path + u".sig"_s);
        return 0;
    }
    if (command == u"current"_s) {
        if (!p.isSet(version) || !p.isSet(out))
            return Fail(u"current needs --version and --out"_s, 2);
        // current needs no key; mkpath creates the output folder and any parents first, and a
        // failure of either step reports the same message.
        const QString path = QDir(p.value(out)).filePath(u"CurrVersionInfo.xml"_s);
        if (!QDir().mkpath(p.value(out)) ||
            !vx::WriteFileAtomic(path, VersionFileText(p.value(appName), p.value(version))))
            return Fail(u"cannot write "_s + path);
        Out(path);
        return 0;
    }
    if (command == u"sign"_s) {
        if (!p.isSet(key) || args.size() != 2)
            return Fail(u"usage: vornrelease sign --key SECRET_KEY_FILE FILE"_s, 2);
        QString error;
        const QByteArray secret = ReadSecretKey(p.value(key), &error);
        if (secret.isEmpty())
            return Fail(error);
        // The whole file is read into memory and signed, and the signature goes to FILE.sig.
        QFile f(args.at(1));
        if (!f.open(QIODevice::ReadOnly))
            return Fail(u"cannot read "_s + args.at(1));
        if (!vx::WriteFileAtomic(args.at(1) + u".sig"_s, SignatureFileText(f.readAll(), secret)))
            return Fail(u"cannot write "_s + args.at(1) + u".sig"_s);
        Out(args.at(1) + u".sig"_s);
        return 0;
    }
    return Fail(u"unknown command; try --help"_s, 2);
}
