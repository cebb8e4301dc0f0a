/*
 * Manages the XDG autostart entry. IsAutoRunSet parses the entry file, WriteAutoRunProgram writes
 * or deletes it, and DesktopExecArgument turns the program path into a single Exec= argument.
 * Reading and writing agree on the path through AutostartFileName.
 */
#include "uRegistry.h"

#include "AppFiles.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString AutostartFolder()
{
    return vx::XdgBaseFolder(QProcessEnvironment::systemEnvironment(), u"XDG_CONFIG_HOME"_s,
                             u".config"_s) +
           u"/autostart"_s;
}

QString AutostartFileName()
{
    return QDir(AutostartFolder()).filePath(u"vornix.desktop"_s);
}

bool IsAutoRunSet()
{
    QFile f(AutostartFileName());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    // A read error after opening also counts as off.
    if (f.error() != QFileDevice::NoError)
        return false;

    bool inEntry = false;
    bool haveExec = false;
    QString exec;
    bool hidden = false;
    // Only keys inside the [Desktop Entry] group count. The first Exec= is used, and the last
    // Hidden= decides.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header ends the entry's keys until [Desktop Entry] appears again.
            inEntry = line == u"[Desktop Entry]"_s;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Exec"_s && !haveExec) {
            haveExec = true;
            exec = value;
        } else if (key == u"Hidden"_s) {
            // The autostart rules treat a hidden entry as deleted.
            hidden = value == u"true"_s;
        }
    }
    return !hidden && !exec.trimmed().isEmpty();
}

QString DesktopExecArgument(const QString &path)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    bool quote = false;
    for (QChar c : path) {
        // A single reserved character quotes the whole path, e.g. "/opt/my app/vornix" becomes
        // "\"/opt/my app/vornix\"".
        if (reserved.contains(c)) {
            quote = true;
            break;
        }
    }
    QString arg;
    if (quote) {
        arg += u'"';
        for (QChar c : path) {
            // Inside double quotes these four characters need a backslash.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                arg += u'\\';
            arg += c;
        }
        arg += u'"';
    } else {
        arg = path;
    }
    // Field codes start with %; a literal one is doubled.
    arg.replace(u"%"_s, u"%%"_s);
    // The string escapes of the entry format apply on top of the quoting.
    QString out;
    // This second escape doubles the backslashes added above. The path /a b/$x becomes "/a b/\$x"
    // after quoting and "/a b/\\$x" in the file.
    for (QChar c : arg) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else if (c == u'\r')
            out += u"\\r"_s;
        else
            out += c;
    }
    return out;
}

void WriteAutoRunProgram(bool enable, const QString &program)
{
    const QString file = AutostartFileName();
    if (!enable) {
        // Disabling deletes the file; a failed or needless removal goes unnoticed.
        QFile::remove(file);
        return;
    }
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Vornilex\n"
                          u"Exec="_s +
                          DesktopExecArgument(program) +
                          u"\n"
                          u"Terminal=false\n"_s;
    // The autostart folder may not exist yet, so it is created before the write.
    QDir().mkpath(AutostartFolder());
    vx::WriteFileAtomic(file, entry.toUtf8());
}
