#pragma once
// Server messages without any window: the poll's request and reply, and the
// local store in the program's msg folder (the index msg.ini and one page per
// message) that the message window shows.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace va {

class TProductServer;

struct TMsg
{
    std::int32_t id = 0;
    std::int32_t fromid = 0;
    std::int32_t toid = 0;
    QString title;
    QString note; // the message body, HTML from the server
    std::int32_t image = 0;
    std::int32_t msgtype = 0;
    QDateTime sendtime;
    bool isread = false;
};

// The messages of the last poll.
class TMsgList
{
public:
    // Polls the server for the user's messages; their number. A request that
    // fails leaves the list empty (error says why).
    int getmsglist(const TProductServer &server, std::int32_t userid, QString *error = nullptr);
    // Replaces the content with the messages of a reply text. Items that
    // cannot be read (no integer id or fromid, malformed escapes) are left out;
    // a reply that is not a message list gives none (error says why).
    int ParseReply(const QString &reply, QString *error = nullptr);
    int count() const { return int(FList.size()); }
    // nullptr outside 0 .. count-1.
    const TMsg *Item(int index) const;

    // The poll's send time: the system's format, a few common ones, else now.
    static QDateTime ParseSendTime(const QString &text);

private:
    std::vector<std::unique_ptr<TMsg>> FList;
};

// One line of the index: msg_<id>=title.
struct TMsgEntry
{
    std::int32_t Id = 0;
    QString Title;
};

// The msg folder: the index in arrival order (oldest first) and the pages.
class TMsgStore
{
public:
    // The store lives in folder's msg sub-folder (the user's data folder),
    // created when missing. templatePath: the page template (three %s: title,
    // send time, note); a missing template leaves pages bare.
    TMsgStore(const QString &folder, const QString &templatePath);

    const QList<TMsgEntry> &Entries() const { return FEntries; }
    bool Contains(std::int32_t id) const;
    // Takes over every message not yet in the index: its page and its index
    // line. Returns the ids added, in list order.
    QList<std::int32_t> Add(const TMsgList &list);
    // Removes these messages' index lines and pages.
    void Remove(const QList<std::int32_t> &ids);
    void RemoveAll();
    // Where a message's page lives; empty for an id not in the index.
    QString PagePath(std::int32_t id) const;
    QString Folder() const { return FFolder; }
    bool TemplateLoaded() const { return FTemplateLoaded; }

    // The page text: the template's %s filled in order with the escaped
    // title, the send time and the note; %% is a percent sign.
    static QString FillTemplate(const QString &model, const QStringList &values);
    // General date-time format of the system: short date and long time, the
    // time left out at exactly midnight.
    static QString FormatSendTime(const QDateTime &t);

private:
    void Load();
    bool Save() const;

    QString FFolder; // ends with '/'
    QString FModel;
    bool FTemplateLoaded = false;
    QList<TMsgEntry> FEntries;
};

} // namespace va
