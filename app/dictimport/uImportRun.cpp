/*
 * Holds what one dictionary import shares between readers: options, the builder that writes the
 * output, a tick counter for progress and cancellation, and the link and image mappers handed to
 * the HTML sanitiser. Both mappers go through Resource, which normalises a name, reuses a resource
 * already stored, or asks the reader's LoadResource callback and stores what it returns. A reader
 * calls Begin, then Tick after each entry, and Finish last.
 */
#include "uImportRun.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vdi {

namespace {

// Cancel and progress are checked only on every 512th tick.
constexpr int kTickEvery = 512;

QString LinkTarget(const QString &href, const QString &scheme)
{
    QString word = href.mid(scheme.size());
    const qsizetype hash = word.indexOf(u'#');
    if (hash >= 0)
        word.truncate(hash);
    return QUrl::fromPercentEncoding(word.toUtf8()).trimmed();
}

bool HasScheme(const QString &ref)
{
    const qsizetype colon = ref.indexOf(u':');
    // A colon at position 0, or none, means no scheme.
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = ref.at(i);
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

} // namespace

TImportRun::TImportRun(const TImportOptions &options, const QString &source)
    : FOptions(options), FSource(source), FBuilder(options.Folder)
{
    FHtml.MapLink = [this](const QString &href) -> QString {
        for (const QString &scheme : {u"bword://"_s, u"entry://"_s, u"entry:"_s}) {
            if (href.startsWith(scheme, Qt::CaseInsensitive)) {
                const QString word = LinkTarget(href, scheme);
                return word.isEmpty() ? QString() : vsh::EntryRef(word);
            }
        }
        for (const QString &scheme : {u"sound://"_s, u"sound:"_s}) {
            if (href.startsWith(scheme, Qt::CaseInsensitive)) {
                const QString name = Resource(LinkTarget(href, scheme));
                return name.isEmpty() ? QString() : vsh::SoundRef(name);
            }
        }
        return {}; // remote and unknown addresses are dropped
    };
    FHtml.MapImage = [this](const QString &src) -> QString {
        QString ref = src;
        if (ref.startsWith(u"file://"_s, Qt::CaseInsensitive))
            ref = ref.mid(7);
        else if (ref.startsWith(u"res:"_s))
            ref = QUrl::fromPercentEncoding(ref.mid(4).toUtf8());
        else if (HasScheme(ref))
            return {}; // http, data and the like: never loaded
        const QString name = Resource(QUrl::fromPercentEncoding(ref.toUtf8()));
        return name.isEmpty() ? QString() : vsh::ResourceRef(name);
    };
}

void TImportRun::Begin(TDictMeta meta)
{
    meta.Source = FSource;
    if (FOptions.Lang1)
        meta.Lang1 = FOptions.Lang1;
    if (FOptions.Lang2)
        meta.Lang2 = FOptions.Lang2;
    FBuilder.Begin(meta);
}

void TImportRun::CheckCancel() const
{
    if (FOptions.Cancel && FOptions.Cancel->load(std::memory_order_relaxed))
        throw TImportCancelled();
}

void TImportRun::Tick()
{
    // Only every kTickEvery-th call does any work.
    if (++FTicks % kTickEvery != 0)
        return;
    CheckCancel();
    if (FOptions.Progress)
        FOptions.Progress(FBuilder.Entries());
}

QString TImportRun::Resource(const QString &name)
{
    const QString normal = TDictBuilder::NormalName(name);
    // A name that normalises to empty is never stored or loaded.
    if (normal.isEmpty())
        return {};
    if (FBuilder.HasResource(normal))
        return normal;
    if (!LoadResource)
        return {};
    const std::optional<QByteArray> data = LoadResource(normal);
    if (!data)
        return {};
    FBuilder.AddResource(normal, *data);
    return normal;
}

QString TImportRun::SafeHtml(const QString &html)
{
    return vsh::Sanitize(html, FHtml);
}

TImportResult TImportRun::Finish(const QString &title)
{
    // Checked once more so a cancelled import never reaches the builder's Finish.
    CheckCancel();
    TImportResult r;
    r.Title = title;
    // Counts are read before the builder finishes.
    r.Entries = FBuilder.Entries();
    r.Resources = FBuilder.Resources();
    r.File = FBuilder.Finish();
    if (FOptions.Progress)
        FOptions.Progress(r.Entries);
    return r;
}

QString TextToHtml(const QString &text)
{
    // Escaping comes first so the added <br> tags stay markup; removing \r makes \r\n a single
    // break.
    QString out = text.toHtmlEscaped();
    out.remove(u'\r');
    out.replace(u'\n', u"<br>"_s);
    return out;
}

} // namespace vdi
