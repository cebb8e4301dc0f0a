/*
 * Fetches the user's messages from the product server, parses the XML reply into TMsg items, and
 * keeps them on disk as an index file msg.ini plus one HTML page per message. TMsgList is refilled
 * on every poll or parse. TMsgStore then takes the list through Add, which writes each new
 * message's page from the template before appending its index line. FEntries mirrors msg.ini: Load
 * fills it at construction, and Add, Remove and RemoveAll follow their changes with Save.
 */
#include "uMsg.h"

#include "uDamagedFile.h"

#include "TextFile.h"
#include "TextRules.h"
#include "uAccount.h"
#include "uLog.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace va {

namespace {

std::optional<std::int32_t> intChild(const QDomElement &parent, const QString &name)
{
    // A missing child element and text that is not an integer after trimming both give nullopt, so
    // the caller skips the whole message.
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        return std::nullopt;
    bool ok = false;
    const int v = vx::Trim(e.text()).toInt(&ok);
    return ok ? std::optional<std::int32_t>(v) : std::nullopt;
}

// Index names are msg_<id>; anything else is not one of ours.
std::optional<std::int32_t> idOfName(const QString &name)
{
    // Example: "msg_12" gives 12, while "msg_x", "msg_" and "item_12" give nothing; mid(4) drops
    // the four prefix characters.
    if (!name.startsWith(u"msg_"_s))
        return std::nullopt;
    bool ok = false;
    const int v = name.mid(4).toInt(&ok);
    return ok ? std::optional<std::int32_t>(v) : std::nullopt;
}

QString pageName(std::int32_t id)
{
    // Example: id 12 gives "msg_12.htm", the page file beside msg.ini.
    return u"msg_"_s + QString::number(id) + u".htm"_s;
}

} // namespace

int TMsgList::getmsglist(const TProductServer &server, std::int32_t userid, QString *error)
{
    // Cleared before any check, so every failed request returns 0 with an empty list.
    FList.clear();
    if (!server.IsConfigured()) {
        if (error)
            *error = u"no product server configured"_s;
        return 0;
    }
    const QByteArray body =
        FormBody({u"active=getmsglist"_s, u"userid="_s + QString::number(userid), u"msgstate=0"_s});
    const THttpResult http = PostForm(server.FormAddress(), body);
    if (!http.Ok) {
        if (error)
            *error = http.Error;
        return 0;
    }
    return ParseReply(http.Body, error);
}

int TMsgList::ParseReply(const QString &reply, QString *error)
{
    // Cleared here too, so a reply that fails to parse leaves no items from an earlier poll.
    FList.clear();
    QDomDocument doc;
    QString why;
    int line = 0;
    if (!doc.setContent(reply, &why, &line)) {
        if (error)
            *error = u"message list is not XML (line %1): %2"_s.arg(line).arg(why);
        return 0;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != u"msglist"_s) {
        if (error)
            *error = u"reply is not a message list: "_s + root.tagName();
        return 0;
    }
    // Holds the first 20 characters of the id text of each msg element that lacked a readable
    // field; those are dropped and the rest still count.
    QStringList skipped;
    for (QDomElement e = root.firstChildElement(u"msg"_s); !e.isNull();
         e = e.nextSiblingElement(u"msg"_s)) {
        const auto id = intChild(e, u"id"_s);
        const auto fromid = intChild(e, u"fromid"_s);
        const auto title = DecodeServerText(e.firstChildElement(u"title"_s).text());
        const auto note = DecodeServerText(e.firstChildElement(u"note"_s).text());
        // Only id, fromid, title and note are required; sendtime is not, because ParseSendTime
        // returns a value for any text.
        if (!id || !fromid || !title || !note) {
            skipped.append(e.firstChildElement(u"id"_s).text().left(20));
            continue;
        }
        auto msg = std::make_unique<TMsg>();
        msg->id = *id;
        msg->fromid = *fromid;
        msg->title = *title;
        msg->note = *note;
        msg->sendtime = ParseSendTime(e.firstChildElement(u"sendtime"_s).text());
        // toid, image and isread keep their TMsg defaults.
        msg->msgtype = 0;
        FList.push_back(std::move(msg));
    }
    // error is written only for skipped items, so a fully read reply leaves it untouched.
    if (!skipped.isEmpty() && error)
        *error = u"unreadable messages left out: "_s + skipped.join(u',');
    return count();
}

const TMsg *TMsgList::Item(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return FList[size_t(index)].get();
}

QDateTime TMsgList::ParseSendTime(const QString &text)
{
    // The order is the locale's short date-time, then its short date with long time, then five
    // fixed numeric formats, then ISO 8601; the first valid parse wins.
    const QString t = vx::Trim(text);
    const QLocale system = QLocale::system();
    QDateTime d = system.toDateTime(t, system.dateTimeFormat(QLocale::ShortFormat));
    if (d.isValid())
        return d;
    d = system.toDateTime(t, system.dateFormat(QLocale::ShortFormat) + u' ' +
                                 system.timeFormat(QLocale::LongFormat));
    if (d.isValid())
        return d;
    for (const QString &format : {u"yyyy-MM-dd HH:mm:ss"_s, u"yyyy-M-d H:mm:ss"_s,
                                  u"yyyy/M/d H:mm:ss"_s, u"yyyy-MM-dd HH:mm"_s, u"yyyy-MM-dd"_s}) {
        d = QDateTime::fromString(t, format);
        if (d.isValid())
            return d;
    }
    d = QDateTime::fromString(t, Qt::ISODate);
    // Text that no format accepts is stamped with the current time rather than left invalid.
    return d.isValid() ? d : QDateTime::currentDateTime();
}

TMsgStore::TMsgStore(const QString &folder, const QString &templatePath)
{
    FFolder = folder;
    // Example: "/data/user" and "/data/user/" both become "/data/user/msg/".
    if (!FFolder.endsWith(u'/'))
        FFolder += u'/';
    FFolder += u"msg/"_s;
    // A folder that cannot be created is only logged; later page and index writes then fail and
    // log on their own.
    if (!QDir().mkpath(FFolder))
        Log(u"Error:cannot create "_s + FFolder);
    bool ok = false;
    FModel = vx::ReadTextFile(templatePath, &ok);
    FTemplateLoaded = ok;
    // With FModel empty, FillTemplate gives an empty page for every message.
    if (!ok) {
        FModel.clear();
        Log(u"Error:cannot read the message template "_s + templatePath);
    }
    Load();
}

void TMsgStore::Load()
{
    FEntries.clear();
    QFile f(FFolder + u"msg.ini"_s);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    // Written as UTF-8 only: other bytes mean the file is damaged. The pages
    // stay; the server's next list names its messages again.
    QStringDecoder utf8(QStringConverter::Utf8);
    // The text is decoded only so the decoder records errors; parsing below starts again from the
    // bytes.
    [[maybe_unused]] const QString decoded = utf8.decode(bytes);
    if (bytes.contains('\0') || utf8.hasError()) {
        // Closed first so the rename is not refused where open files cannot be renamed.
        f.close();
        SetAsideDamaged(f.fileName(),
                        bytes.contains('\0') ? u"NUL bytes"_s : u"bytes that are not UTF-8"_s);
        return;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Each line splits at its first '=', so a title may hold '='. Lines without '=', or whose name
    // is not msg_<integer>, are skipped; duplicate ids are kept as read.
    for (const QString &line : vx::SplitLines(QString::fromUtf8(bytes))) {
        const qsizetype eq = line.indexOf(u'=');
        const auto id = idOfName(eq < 0 ? line : line.left(eq));
        if (!id || eq < 0)
            continue;
        FEntries.append({*id, line.mid(eq + 1)});
    }
}

bool TMsgStore::Save() const
{
    QByteArray bytes;
    for (const TMsgEntry &e : FEntries)
        bytes += (u"msg_"_s + QString::number(e.Id) + u'=' + e.Title).toUtf8() + "\r\n";
    // QSaveFile replaces msg.ini only on commit, so a failed write leaves the previous index in
    // place.
    QSaveFile f(FFolder + u"msg.ini"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        Log(u"Error:cannot write "_s + FFolder + u"msg.ini"_s);
        return false;
    }
    return true;
}

bool TMsgStore::Contains(std::int32_t id) const
{
    // With duplicate ids, the first entry answers.
    for (const TMsgEntry &e : FEntries)
        if (e.Id == id)
            return true;
    return false;
}

QList<std::int32_t> TMsgStore::Add(const TMsgList &list)
{
    QList<std::int32_t> added;
    for (int i = 0; i < list.count(); ++i) {
        const TMsg *m = list.Item(i);
        if (Contains(m->id))
            continue; // the server sent it again; it is listed once
        // The title is HTML-escaped and the note goes in as the server's HTML, matching the
        // template's three %s in order.
        const QString page =
            FillTemplate(FModel, {m->title.toHtmlEscaped(), FormatSendTime(m->sendtime), m->note});
        QSaveFile f(FFolder + pageName(m->id));
        const QByteArray bytes = "\xEF\xBB\xBF" + page.toUtf8();
        // A page that cannot be written gets no index line, so a later poll that lists the id
        // tries again.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            Log(u"Error:cannot write "_s + f.fileName());
            continue;
        }
        // One index line per message, whatever the title holds.
        QString title = m->title;
        title.replace(u'\r', u' ').replace(u'\n', u' ');
        FEntries.append({m->id, title});
        added.append(m->id);
    }
    // The index is saved once per call, and only when something was added.
    if (!added.isEmpty())
        Save();
    return added;
}

void TMsgStore::Remove(const QList<std::int32_t> &ids)
{
    bool changed = false;
    for (std::int32_t id : ids) {
        // Walks backwards so removeAt does not shift unchecked entries; every entry with this id
        // goes.
        for (qsizetype i = FEntries.size() - 1; i >= 0; --i) {
            if (FEntries.at(i).Id == id) {
                FEntries.removeAt(i);
                changed = true;
            }
        }
        // The page is removed for each given id, even one not in the index.
        QFile::remove(FFolder + pageName(id));
    }
    if (changed)
        Save();
}

void TMsgStore::RemoveAll()
{
    // Only pages named by the index are deleted. The empty index is saved even when there were no
    // entries.
    for (const TMsgEntry &e : std::as_const(FEntries))
        QFile::remove(FFolder + pageName(e.Id));
    FEntries.clear();
    Save();
}

QString TMsgStore::PagePath(std::int32_t id) const
{
    return Contains(id) ? FFolder + pageName(id) : QString();
}

QString TMsgStore::FillTemplate(const QString &model, const QStringList &values)
{
    QString out;
    out.reserve(model.size() + 256);
    qsizetype next = 0;
    for (qsizetype i = 0; i < model.size(); ++i) {
        const QChar c = model.at(i);
        // A '%' followed by anything but 's' or '%', or standing last, is copied as it is.
        if (c == u'%' && i + 1 < model.size()) {
            const QChar k = model.at(i + 1);
            // Example: model "<b>%s</b> %s %%" with values {"A","B"} gives "<b>A</b> B %". A %s
            // past the last value gets an empty string from QList::value.
            if (k == u's') {
                // Values go in as they are, never read again as the template.
                out += values.value(next++);
                ++i;
                continue;
            }
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString TMsgStore::FormatSendTime(const QDateTime &t)
{
    const QLocale system = QLocale::system();
    const QString date = system.toString(t.date(), QLocale::ShortFormat);
    // Example: exactly 00:00:00 shows only the short date; any other time adds the long time after
    // a space.
    if (t.time() == QTime(0, 0))
        return date;
    return date + u' ' + system.toString(t.time(), QLocale::LongFormat);
}

} // namespace va
