#include "uHtmlModel.h"

#include "TextFile.h"
#include "TextRules.h"
#include "uSafeHtml.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(const QString &s)
{
    return vx::Trim(s).isEmpty();
}

// An engine code travels inside page-command addresses, where "&" ends a value
// and "%" starts an escape; both are written escaped so the code comes back whole.
QString AddressCode(const QString &code)
{
    QString out = code;
    out.replace(u'%', u"%25"_s);
    out.replace(u'&', u"%26"_s);
    return out;
}

QString PageCode(const QString &code)
{
    return THTMLModel::HtmlEscape(AddressCode(code));
}

// The format's "%s" receives the text; "%%" is a percent sign.
QString FormatWith(const QString &format, const QString &text)
{
    QString out;
    out.reserve(format.size() + text.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == u's') {
                out += text;
                ++i;
                continue;
            }
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += format.at(i);
    }
    return out;
}

// Replaces a file whole (a reader never sees half a page) without waiting for
// the disk: the page file is rewritten for every block, and a sync each time
// cost milliseconds on the path from a result to the screen.
bool WriteMirror(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + u".tmp"_s;
    QFile f(temporary);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = f.write(bytes) == bytes.size();
    f.close();
    if (!written || f.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) !=
            0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString ReadTemplate(const QString &path, bool utf8)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw THtmlModelError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()).toStdString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw THtmlModelError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, f.errorString()).toStdString());
    if (!utf8)
        return vx::DecodeText(bytes);
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return QString::fromUtf8(view);
}

// A command address as name=value pairs: names without regard to case, the
// first pair of a name wins, values percent-decoded and trimmed.
QString CommandValue(const QStringList &pairs, const QString &name)
{
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq < 0)
            continue;
        if (QStringView(pair).left(eq).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString raw = pair.mid(eq + 1);
        return vx::Trim(QUrl::fromPercentEncoding(raw.toUtf8()));
    }
    return QString();
}

// A rich entry of an imported dictionary, made safe again here (a file in
// the dictionary folder is outside input too): its stored links and images
// become page commands and addresses of the page scheme.
QString RichEntry(const TWordInfo &w)
{
    const QString code = QString::fromLatin1(QUrl::toPercentEncoding(w.EngineCode));
    const auto pct = [](const QString &s) -> QString {
        return QString::fromLatin1(QUrl::toPercentEncoding(s));
    };
    const vsh::TSafeHtmlOptions options = vsh::StoredFormOptions(
        [](const QString &word) { return SearchAddress(word); },
        [&](const QString &name) -> QString {
            return u"vorn:#appcall&active=sound&dict="_s + code + u"&name="_s + pct(name);
        },
        [&](const QString &name) -> QString {
            return u"vornpage://app/?dictres="_s + code + u"&name="_s + pct(name);
        });
    return u"<div class=\"entry\">"_s + vsh::Sanitize(w.Target, options) + u"</div>"_s;
}

} // namespace

QString SearchAddress(const QString &word)
{
    return u"vorn:#appcall&active=search&key="_s +
           QString::fromLatin1(QUrl::toPercentEncoding(word));
}

QString ReplaceTemplate(const QString &templ, const THtmlModelReplaceInfo &info)
{
    QString r = templ;
    const auto put = [&r](const QString &marker, const QString &value, bool when) {
        if (when)
            r.replace(marker, value, Qt::CaseInsensitive);
    };
    const bool hasCode = !IsBlank(info.EngineCode);
    const bool collapsed = info.ContentExpand == u"none"_s;
    put(u"{>enginecode<}"_s, info.EngineCode, hasCode);
    put(u"{>enginename<}"_s, info.EngineName, !IsBlank(info.EngineName));
    put(u"{>apppath<}"_s, info.AppPath, !IsBlank(info.AppPath));
    // Content goes in before the item markers, so markers inside it are filled too.
    put(u"{>content<}"_s, info.Content, hasCode);
    put(u"{>contentitem<}"_s, info.ContentItem, hasCode);
    put(u"{>contentitemno<}"_s, info.ContentItemNo, !IsBlank(info.ContentItemNo));
    put(u"{>contentitemid<}"_s, info.ContentItemID, !IsBlank(info.ContentItemID));
    put(u"{>contentitem_source<}"_s, info.ContentItemSource, !IsBlank(info.ContentItemSource));
    put(u"{>contentitem_target<}"_s, info.ContentItemTarget, !IsBlank(info.ContentItemTarget));
    put(u"{>engineshow<}"_s, info.ContentExpand, true);
    put(u"{>imgengineexp<}"_s, collapsed ? u"collapsed"_s : u"expanded"_s, true);
    put(u"{>nameengineexp<}"_s, collapsed ? u"展开"_s : u"折叠"_s, true);
    return r;
}

THTMLModel::THTMLModel(IResultBrowser *WB, TEngineType EngineType, const QString &AppPath,
                       QObject *parent)
    : QObject(parent), FEngineType(EngineType), FWB(WB)
{
    FAppPath = AppPath.isEmpty() ? QCoreApplication::applicationDirPath() : AppPath;
    if (!FAppPath.endsWith(u'/'))
        FAppPath += u'/';
    switch (FEngineType) {
    case TEngineType::etTrans:
        FModelPath = FAppPath + u"model/trans/"_s;
        break;
    case TEngineType::etDict:
        FModelPath = FAppPath + u"model/dict/"_s;
        break;
    case TEngineType::etExample:
        FModelPath = FAppPath + u"model/example/"_s;
        break;
    case TEngineType::etUserDict:
        throw THtmlModelError("No result page templates for user dictionaries");
    }
    // Templates first: a page object whose templates are missing never hooks the browser.
    LoadTemplates();
    if (FWB) {
        FWB->SetBeforeNavigate(
            [this](const QString &address) { return WBBeforeNavigate2(address); });
        if (!FWB->HasDocument()) {
            FWB->Navigate(u"about:blank"_s);
            WaitUntilLoaded();
        }
    }
    FKeyWordCSS.SourceCSS = u"<font style=\"color:red\">%s</font>"_s;
    FKeyWordCSS.TargetCSS = u"<font style=\"color:blue\">%s</font>"_s;
}

THTMLModel::~THTMLModel()
{
    if (FWB)
        FWB->SetBeforeNavigate({});
}

void THTMLModel::LoadTemplates()
{
    FHTMLInfo.head = ReadTemplate(FModelPath + u"head.htm"_s, true);
    FHTMLInfo.enginehead = ReadTemplate(FModelPath + u"enginehead.htm"_s, false);
    FHTMLInfo.content = ReadTemplate(FModelPath + u"content.htm"_s, false);
    FHTMLInfo.item = ReadTemplate(FModelPath + u"item.htm"_s, false);
    FHTMLInfo.footer = ReadTemplate(FModelPath + u"footer.htm"_s, false);
}

void THTMLModel::Clear()
{
    FHTMLCODE.clear();
    FSentenceList.clear();
    FWordList.clear();
    FEngineList.clear();
    FNotice.clear();
    FCompactCodes.clear();
    FEngineNotes.clear();
    FPending.clear();
}

void THTMLModel::AddPending(const TEngineInfo &AEngine, const QString &text)
{
    PutNote(AEngine, u"note pending"_s, text, false);
    FPending.append(AEngine.EngineCode);
}

bool THTMLModel::TakePending(const QString &code)
{
    if (!FPending.removeOne(code))
        return false;
    FEngineNotes.remove(code);
    for (qsizetype i = FEngineList.size() - 1; i >= 0; --i)
        if (FEngineList.at(i).EngineCode == code) {
            FEngineList.removeAt(i);
            break;
        }
    return true;
}

void THTMLModel::AddNote(const TEngineInfo &AEngine, const QString &note, bool setup)
{
    PutNote(AEngine, u"note"_s, note, setup);
}

void THTMLModel::PutNote(const TEngineInfo &AEngine, const QString &cssClass, const QString &note,
                         bool setup)
{
    QString html = u"<p class=\""_s + cssClass + u"\">"_s + HtmlEscape(note);
    if (setup)
        html += u" <a class=\"act\" href=\"vorn:#appcall&amp;active=options&amp;page=online\">"
                "打开在线服务设置</a>"_s;
    html += u"</p>"_s;
    FEngineNotes.insert(AEngine.EngineCode, html);
    for (const TEngineInfo &e : std::as_const(FEngineList))
        if (e.EngineCode == AEngine.EngineCode && e.EngineType == AEngine.EngineType)
            return;
    AddEngine(AEngine);
}

QString THTMLModel::EngineState(const QString &code) const
{
    for (const auto &option : FEngineListOption) {
        if (option.first.compare(code, Qt::CaseInsensitive) == 0)
            return option.second;
    }
    return QString();
}

void THTMLModel::SetEngineState(const QString &code, const QString &state)
{
    for (qsizetype i = 0; i < FEngineListOption.size(); ++i) {
        if (FEngineListOption.at(i).first.compare(code, Qt::CaseInsensitive) != 0)
            continue;
        // An empty state removes the code, as a name=value list does.
        if (state.isEmpty())
            FEngineListOption.removeAt(i);
        else
            FEngineListOption[i].second = state;
        return;
    }
    if (!state.isEmpty())
        FEngineListOption.append({code, state});
}

void THTMLModel::AddEngine(const TEngineInfo &AEngine)
{
    FEngineList.append(AEngine);
    if (IsBlank(EngineState(AEngine.EngineCode)))
        SetEngineState(AEngine.EngineCode, u"1"_s);
}

bool THTMLModel::Add(const TSentenceList &ASentenceList, const TEngineInfo &AEngine,
                     const TWordInfo &KeyWord)
{
    FKeyWord = KeyWord;
    if (ASentenceList.isEmpty())
        return false;
    for (const TSentenceInfo &s : ASentenceList) {
        TSentenceInfo item;
        item.ID = std::int32_t(FSentenceList.size());
        item.EngineCode = s.EngineCode;
        item.Source = s.Source;
        item.Target = s.Target;
        FSentenceList.append(item);
    }
    AddEngine(AEngine);
    return true;
}

bool THTMLModel::Add(const TWordList &AWordList, const TEngineInfo &AEngine, bool compact)
{
    if (AWordList.isEmpty())
        return false;
    if (compact && !FCompactCodes.contains(AEngine.EngineCode))
        FCompactCodes.append(AEngine.EngineCode);
    for (const TWordInfo &w : AWordList) {
        TWordInfo item;
        const qsizetype position = FWordList.size();
        item.ID = std::int32_t(position);
        item.EngineCode = w.EngineCode;
        item.Source = w.Source;
        item.Target = w.Target;
        item.Nature = w.Nature;
        item.Trade = w.Trade;
        item.Html = w.Html;
        // A caller that ordered its items itself (the local lookup, best sense
        // first) gives its own keys; otherwise later items of a part of speech lead.
        item.NatureForSort = !w.NatureForSort.isEmpty()
                                 ? w.NatureForSort
                                 : w.Nature + QString::number(position + 2).rightJustified(6, u'0');
        FWordList.append(item);
    }
    AddEngine(AEngine);
    SortWordList();
    return true;
}

void THTMLModel::SortWordList()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(FWordList.begin(), FWordList.end(),
                     [&collator](const TWordInfo &a, const TWordInfo &b) {
                         return collator.compare(a.NatureForSort, b.NatureForSort) > 0;
                     });
}

QString THTMLModel::HtmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\'':
            out += u"&#39;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString THTMLModel::JoinLines(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines)
        out += line + u"\r\n"_s;
    return out;
}

QString THTMLModel::Highlight(const QString &text, const QString &keyword,
                              const QString &format) const
{
    if (keyword.isEmpty())
        return HtmlEscape(text);
    // Matches are found in the plain text, so a keyword never cuts into markup;
    // the caller's spelling of the keyword is what the page shows.
    const QString marked = FormatWith(format, HtmlEscape(keyword));
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(keyword, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        out += HtmlEscape(text.mid(from, at - from)) + marked;
        from = at + keyword.size();
    }
    out += HtmlEscape(text.mid(from));
    return out;
}

void THTMLModel::AddEngineHead(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info)
{
    info.EngineCode = PageCode(AEngine.EngineCode);
    info.EngineName = HtmlEscape(AEngine.EngineName);
    info.AppPath = HtmlEscape(FModelPath);
    info.ContentExpand = HtmlEscape(EngineState(AEngine.EngineCode));
    FHTMLCODE.append(ReplaceTemplate(FHTMLInfo.enginehead, info));
}

void THTMLModel::AddTransContent(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info)
{
    QStringList items;
    // Items get no display state; only the block's content does.
    const QString expand = std::exchange(info.ContentExpand, QString());
    for (const TSentenceInfo &s : std::as_const(FSentenceList)) {
        if (s.EngineCode != AEngine.EngineCode)
            continue;
        info.ContentItem = HtmlEscape(s.Target);
        info.ContentItemID = QString::number(s.ID);
        items.append(ReplaceTemplate(FHTMLInfo.item, info));
    }
    info.Content = FEngineNotes.value(AEngine.EngineCode) + JoinLines(items);
    info.ContentExpand = expand;
    info.ContentItemSource.clear();
    info.ContentItemTarget.clear();
    FHTMLCODE.append(ReplaceTemplate(FHTMLInfo.content, info));
}

void THTMLModel::AddExampleContent(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info)
{
    QStringList items;
    int no = 0;
    const QString expand = std::exchange(info.ContentExpand, QString());
    for (const TSentenceInfo &s : std::as_const(FSentenceList)) {
        if (s.EngineCode != AEngine.EngineCode)
            continue;
        info.ContentItemNo = QString::number(++no);
        info.ContentItemID = QString::number(s.ID);
        info.ContentItemSource = Highlight(s.Source, FKeyWord.Source, FKeyWordCSS.SourceCSS);
        info.ContentItemTarget = Highlight(s.Target, FKeyWord.Target, FKeyWordCSS.TargetCSS);
        items.append(ReplaceTemplate(FHTMLInfo.item, info));
    }
    info.ContentExpand = expand;
    AddBlockContent(AEngine, items, info);
}

// The block's content after the engine's note; the item markers stay unfilled
// inside it.
void THTMLModel::AddBlockContent(const TEngineInfo &AEngine, const QStringList &lines,
                                 THtmlModelReplaceInfo &info)
{
    info.Content = FEngineNotes.value(AEngine.EngineCode) + JoinLines(lines);
    info.ContentItemID.clear();
    info.ContentItemSource.clear();
    info.ContentItemTarget.clear();
    FHTMLCODE.append(ReplaceTemplate(FHTMLInfo.content, info));
}

// The engine's items in runs of the same part of speech (or heading), in order.
QList<QList<const TWordInfo *>> THTMLModel::NatureRuns(const QString &code) const
{
    QList<QList<const TWordInfo *>> runs;
    for (const TWordInfo &w : std::as_const(FWordList)) {
        if (w.EngineCode != code)
            continue;
        if (runs.isEmpty() || runs.constLast().constFirst()->Nature != w.Nature)
            runs.emplaceBack();
        runs.last().append(&w);
    }
    return runs;
}

// One line per run: the heading, then the senses numbered, each with its note
// (Trade) in small type after it. A rich entry of an imported dictionary
// keeps its own layout and ends the line.
QStringList THTMLModel::CompactDictLines(const QString &code) const
{
    QStringList out;
    for (const QList<const TWordInfo *> &run : NatureRuns(code)) {
        QString line;
        int number = 0;
        for (const TWordInfo *w : run) {
            if (w->Html) {
                if (!line.isEmpty())
                    out.append(line + u"</p>"_s);
                line.clear();
                number = 0;
                out.append(RichEntry(*w));
                continue;
            }
            if (line.isEmpty()) {
                line = u"<p class=\"hw\">"_s;
                if (!IsBlank(w->Nature))
                    line += u"<span class=\"hwt\">"_s + HtmlEscape(w->Nature) + u"</span> "_s;
            }
            line += u"<span class=\"sn\">"_s + QString::number(++number) + u"</span>"_s +
                    HtmlEscape(w->Target);
            if (!w->Trade.isEmpty())
                line += u" <span class=\"tr\">"_s + HtmlEscape(w->Trade) + u"</span>"_s;
            line += u' ';
        }
        if (!line.isEmpty())
            out.append(line + u"</p>"_s);
    }
    return out;
}

// One group per run: the part of speech, then the senses separated by commas;
// a blank line between groups.
QStringList THTMLModel::GroupedDictLines(const QString &code) const
{
    QStringList out;
    const QList<QList<const TWordInfo *>> runs = NatureRuns(code);
    for (qsizetype r = 0; r < runs.size(); ++r) {
        QString line;
        for (const TWordInfo *w : runs[r]) {
            if (w->Html) {
                line += RichEntry(*w);
                continue;
            }
            if (!line.isEmpty())
                line += u"&nbsp;,&nbsp;"_s;
            line += HtmlEscape(w->Target);
            if (!w->Trade.isEmpty())
                line += u"("_s + HtmlEscape(w->Trade) + u")"_s;
        }
        if (line.isEmpty())
            continue;
        const QString &nature = runs[r].constFirst()->Nature;
        if (!IsBlank(nature))
            out.append(u"<span class=\"pos\">["_s + HtmlEscape(nature) + u"]</span><br>"_s);
        out.append(line);
        if (r + 1 < runs.size())
            out.append(u"<br><br>"_s);
    }
    return out;
}

void THTMLModel::AddDictContent(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info)
{
    const QString &code = AEngine.EngineCode;
    AddBlockContent(AEngine,
                    FCompactCodes.contains(code) ? CompactDictLines(code) : GroupedDictLines(code),
                    info);
}

void THTMLModel::Show()
{
    Render(QString());
}

void THTMLModel::Render(const QString &anchor)
{
    try {
        FHTMLCODE.clear();
        FHTMLCODE.append(FHTMLInfo.head);
        // A notice (a suggestion list, a message) is an answer of its own.
        bool answer = !FNotice.isEmpty();
        if (!FNotice.isEmpty())
            FHTMLCODE.append(FNotice);
        for (const TEngineInfo &engine : std::as_const(FEngineList)) {
            if (engine.EngineType != FEngineType)
                continue;
            answer = true;
            THtmlModelReplaceInfo info;
            AddEngineHead(engine, info);
            switch (FEngineType) {
            case TEngineType::etTrans:
                AddTransContent(engine, info);
                break;
            case TEngineType::etDict:
                AddDictContent(engine, info);
                break;
            case TEngineType::etExample:
                AddExampleContent(engine, info);
                break;
            case TEngineType::etUserDict:
                break;
            }
        }
        FHTMLCODE.append(FHTMLInfo.footer);
        const QByteArray page = vx::EncodeText(JoinLines(FHTMLCODE), vx::TextEncoding::Utf8Bom);
        // The browser gets the page first and works on it in its own process
        // while the file is written.
        if (FWB) {
            if (answer)
                FWB->LoadHtml(page, anchor);
            else
                FWB->LoadEmptyHtml(page);
        }
        // The file only mirrors the page shown last; a folder that cannot be
        // written must not keep the page itself from showing.
        WriteMirror(FMirrorFile.isEmpty() ? FAppPath + u"index.htm"_s : FMirrorFile, page);
        WaitUntilLoaded();
    } catch (...) {
        // The browser keeps what it showed.
    }
}

void THTMLModel::WaitUntilLoaded()
{
    // Other results may be taken in meanwhile, even into this page: each
    // rendering is complete, so the page loaded last holds every item.
    const QPointer<THTMLModel> alive(this);
    while (alive && FWB && !FWB->IsLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool THTMLModel::WBBeforeNavigate2(const QString &address)
{
    if (!address.contains(u"#appcall"_s))
        return false;
    const QStringList pairs = address.split(u'&');
    const QString active = CommandValue(pairs, u"active"_s).toLower();
    if (active == u"engineexpand"_s) {
        const QString code = CommandValue(pairs, u"enginecode"_s);
        SetEngineState(code, CommandValue(pairs, u"expand"_s));
        // Without scripts in the page, a new rendering is what shows the change;
        // it runs after the navigation has been refused.
        const QString anchor = u"engine-"_s + AddressCode(code);
        QMetaObject::invokeMethod(
            this, [this, anchor] { Render(anchor); }, Qt::QueuedConnection);
    } else if (active == u"search"_s) {
        const QString key = CommandValue(pairs, u"key"_s);
        if (!key.isEmpty() && FSearchText)
            QMetaObject::invokeMethod(
                this, [this, key] { FSearchText(key); }, Qt::QueuedConnection);
    } else if (active == u"options"_s) {
        if (FOpenOptions)
            QMetaObject::invokeMethod(
                this, [this] { FOpenOptions(); }, Qt::QueuedConnection);
    } else if (active == u"sound"_s) {
        const QString dict = CommandValue(pairs, u"dict"_s);
        const QString name = CommandValue(pairs, u"name"_s);
        if (!name.isEmpty() && FPlaySound)
            FPlaySound(dict, name);
    } else if (active == u"copy"_s) {
        if (CommandValue(pairs, u"notetype"_s) == u"sentence"_s) {
            bool ok = false;
            const int id = CommandValue(pairs, u"itemid"_s).toInt(&ok);
            if (ok && id >= 0 && id < FSentenceList.size() && FCopyText) {
                const TSentenceInfo &s = FSentenceList.at(id);
                FCopyText(CommandValue(pairs, u"itemsubid"_s) == u"1"_s ? s.Source : s.Target);
            }
        }
    }
    return true;
}
