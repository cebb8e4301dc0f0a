/*
 * Writes the debug log: Log checks DebugMode, masks secrets in the message, stamps it with the
 * wall-clock time and the milliseconds since the last line written, and appends it to the log
 * file. The clocks and the folder are module state that tests replace through SetLogClock and
 * SetLogFolder. g_lastTick advances only after a write succeeds, so the time of a lost line is
 * counted into the next one. A new or rewritten file goes through EncodeAnsiFile; an existing file
 * that starts with the UTF-8 mark gets UTF-8 appended, and any other file gets the ANSI code page.
 */
#include "uLog.h"

#include "AppFiles.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <ctime>

using namespace Qt::StringLiterals;

bool DebugMode = false;

namespace {

TLogClock g_clock;
QString g_folder;
// Monotonic tick of the last line written; 0 after SetLogClock, so the next line's elapsed time is
// the whole tick reading.
qint64 g_lastTick = 0;

qint64 tickNow()
{
    // An empty std::function tests false, so a clock member left unset falls back to the system
    // clock.
    return g_clock.TickMs ? g_clock.TickMs() : MonotonicMs();
}

QDateTime stampNow()
{
    return g_clock.Now ? g_clock.Now() : QDateTime::currentDateTime();
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

qint64 MonotonicMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    // For example, 5 s and 250000000 ns give 5250. A failed clock read gives 0.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetLogClock(const TLogClock &clock)
{
    g_clock = clock;
    g_lastTick = 0;
}

void SetLogFolder(const QString &folder)
{
    g_folder = folder;
}

QString LogFileName()
{
    // With no folder set, the path comes from the running program's file layout.
    if (g_folder.isEmpty())
        return vx::TAppFiles::Current().Write(u"debug_log.txt"_s);
    return QDir(g_folder).filePath(u"debug_log.txt"_s);
}

// The locale's long time format without its time-zone field: the stamp is
// the wall-clock time alone.
static QString LongTimeFormatWithoutZone(const QLocale &loc)
{
    const QString fmt = loc.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    // Quote characters are copied through and toggle the quoted state, so a 't' inside a quoted
    // literal is kept. Only an unquoted 't' is dropped, and simplified() closes the gap: "HH:mm:ss
    // t" becomes "HH:mm:ss".
    for (QChar c : fmt) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}

QString FormatLogLine(const QDateTime &now, qint64 elapsedMs, const QString &message)
{
    const QLocale loc = QLocale::system();
    return loc.toString(now.date(), QLocale::ShortFormat) + u' ' +
           loc.toString(now.time(), LongTimeFormatWithoutZone(loc)) + u",用时:"_s +
           QString::number(elapsedMs) + u':' + message;
}

QString MaskSecrets(const QString &text)
{
    // A field name, bare or quoted, then ":" or "=".
    static const QRegularExpression field(
        uR"re((?:"(?:sp|pwd|passwd|password)"|'(?:sp|pwd|passwd|password)'|<yInhAo>(?:sp|pwd|passwd|password)<yInhAo>|(?:sp|pwd|passwd|password))\s*[:=]\s*)re"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QString quoteMark = u"<yInhAo>"_s;

    QString out;
    // copied is how far text has already gone into out; from is where the next search for a field
    // name starts.
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        const QRegularExpressionMatch m = field.match(text, from);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart();
        qsizetype p = m.capturedEnd();
        // "wasp=1" or "spx:" are other fields.
        if ((start > 0 && isWordChar(text.at(start - 1)))) {
            from = start + 1;
            continue;
        }
        qsizetype valueStart = p;
        qsizetype valueEnd = p;
        qsizetype resume = p;
        // A value opened by the marker runs to the next marker, or to the end of the text when
        // none follows.
        if (text.mid(p, quoteMark.size()) == quoteMark) {
            valueStart = p + quoteMark.size();
            const qsizetype close = text.indexOf(quoteMark, valueStart);
            valueEnd = close < 0 ? text.size() : close;
            resume = close < 0 ? text.size() : close + quoteMark.size();
        } else if (p < text.size() && (text.at(p) == u'"' || text.at(p) == u'\'')) {
            const QChar q = text.at(p);
            valueStart = p + 1;
            qsizetype i = valueStart;
            while (i < text.size() && text.at(i) != q)
                i += text.at(i) == u'\\' ? 2 : 1;
            valueEnd = qMin(i, text.size());
            resume = qMin(i + 1, text.size());
        } else {
            qsizetype i = p;
            while (i < text.size()) {
                const QChar c = text.at(i);
                if (c.isSpace() || c == u'&' || c == u',' || c == u';' || c == u'}' || c == u']' ||
                    c == u'"' || c == u'\'' || c == u'<')
                    break;
                ++i;
            }
            valueEnd = i;
            resume = i;
        }
        // An empty value, as in "pwd=&", is left as it is.
        if (valueEnd > valueStart) {
            out += QStringView(text).mid(copied, valueStart - copied);
            out += u"***"_s;
            copied = valueEnd;
        }
        // The search resumes after the value, so nothing inside it is matched again; start + 1
        // makes sure it always moves forward.
        from = qMax(resume, start + 1);
    }
    // A masked value can never begin at position 0, because a field name comes before it, so
    // copied still 0 means nothing was masked.
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

bool AppendLine(const QString &line, const QString &fileName, bool rewrite)
{
    const QString text = line + u"\r\n"_s;
    QFile f(fileName);
    // A new or rewritten file is written whole and atomically rather than appended to.
    if (rewrite || !f.exists())
        return vx::WriteFileAtomic(fileName, vx::EncodeAnsiFile(text));
    // A file that had to fall back to UTF-8 (it starts with the mark) stays UTF-8.
    bool utf8 = false;
    if (f.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened is treated as having no UTF-8 mark.
        utf8 = f.read(3) == QByteArrayLiteral("\xEF\xBB\xBF");
        f.close();
    }
    return vx::AppendToFile(fileName, utf8 ? text.toUtf8() : vx::ToAnsiCodePage(text));
}

void Log(const QString &message)
{
    if (!DebugMode)
        return;
    try {
        const qint64 now = tickNow();
        const QString line = FormatLogLine(stampNow(), now - g_lastTick, MaskSecrets(message));
        // On a failed write the tick is not advanced, so the next line's elapsed time also covers
        // this one.
        if (!AppendLine(line, LogFileName(), false))
            return;
        g_lastTick = now;
    } catch (...) {
        // The log must never take the program down.
    }
}
