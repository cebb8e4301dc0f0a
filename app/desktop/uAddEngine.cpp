/*
 * Checks and uses the web search site editor's input: it validates a name and address, builds a
 * test address with a sample query, and appends a site line to the site file. The three functions
 * share no state. AppendWebFindSite keeps the lines it read and adds one at the end.
 */
#include "uAddEngine.h"

#include "TextFile.h"
#include "TextRules.h"
#include "uQueryFlow.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

bool AddEngineInputValid(const QString &name, const QString &address)
{
    const QString url = vx::Trim(address);
    if (vx::Trim(name).isEmpty() || url.isEmpty())
        return false;
    if (vx::Pos(u"[$key]"_s, address) <= 1)
        return false;
    return url.startsWith(u"http://"_s, Qt::CaseInsensitive) ||
           url.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

QString AddEngineTestAddress(const QString &address, int encode)
{
    const QString sample = u"测试"_s;
    // Encodings 1 to 3 as the web search puts them; 0 puts the text in as it is.
    if (encode >= 1 && encode <= 3)
        return vq::WebSearchAddress(address, encode, sample);
    QString url = address;
    return url.replace(u"[$key]"_s, sample, Qt::CaseInsensitive);
}

bool AppendWebFindSite(const QString &appPath, const QString &name, const QString &address,
                       int encode, QString *error)
{
    QString folder = appPath;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString file = folder + u"websearch/websearch.txt"_s;
    bool ok = false;
    QStringList lines;
    // ok stays false when the path is not a regular file, so a missing file fails before anything
    // is written.
    if (QFileInfo(file).isFile())
        lines = vx::ReadTextLines(file, &ok);
    if (!ok) {
        if (error)
            *error = u"Cannot read "_s + file;
        return false;
    }
    lines << vx::Trim(name) + u',' + vx::Trim(address) + u',' + QString::number(encode);
    if (!vx::WriteAnsiLines(file, lines)) {
        if (error)
            *error = u"Cannot write "_s + file;
        return false;
    }
    return true;
}
