#pragma once
// What one import run shares between the readers: the builder, progress and
// cancel, and the mapping of links and images into the stored safe forms.
#include "uDictBuilder.h"
#include "uDictImport.h"
#include "uImportCore.h"
#include "uSafeHtml.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace vdi {

class TImportRun
{
public:
    TImportRun(const TImportOptions &options, const QString &source);

    TDictBuilder &Builder() { return FBuilder; }
    const TImportOptions &Options() const { return FOptions; }
    QString Source() const { return FSource; }

    // Starts the dictionary: the source is this run's, and the options'
    // languages override what the source says.
    void Begin(TDictMeta meta);
    // After each entry: progress and cancel.
    void Tick();
    void CheckCancel() const;

    // Loads a resource the entries name (e.g. from a folder beside the source);
    // nullopt when there is none. Set by the reader.
    std::function<std::optional<QByteArray>(const QString &name)> LoadResource;

    // An entry's HTML in the safe subset: links to entries become lookups,
    // images and sounds of the dictionary's resources are kept, the rest dropped.
    QString SafeHtml(const QString &html);
    // The stored name of a resource, loading it on first use; empty when absent.
    QString Resource(const QString &name);

    TImportResult Finish(const QString &title);

private:
    TImportOptions FOptions;
    QString FSource;
    TDictBuilder FBuilder;
    vsh::TSafeHtmlOptions FHtml;
    qint64 FTicks = 0;
};

// Text escaped for HTML, line breaks as <br>.
QString TextToHtml(const QString &text);

} // namespace vdi
