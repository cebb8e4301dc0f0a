/*
 * Picks, at construction, the first folder holding both jieba files, and builds the cppjieba
 * segmenter from them only on the first Cut. FTried makes that build happen at most once, so after
 * a failed build FImpl stays null and every later Cut returns an empty list. Without
 * VORN_HAVE_JIEBA the class compiles to a cutter that is never available.
 */
#include "uWordCut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef VORN_HAVE_JIEBA
#include "cppjieba/MixSegment.hpp"
#endif

using namespace Qt::StringLiterals;

struct TWordCut::TImpl
{
#ifdef VORN_HAVE_JIEBA
    TImpl(const std::string &dict, const std::string &hmm) : segment(dict, hmm) {}
    cppjieba::MixSegment segment;
#endif
};

TWordCut::TWordCut(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Both files must be readable: a folder with only one is skipped, and when no folder
        // qualifies FFolder stays empty, so Available is false.
        if (QFileInfo(dir.filePath(u"jieba.dict.utf8"_s)).isReadable() &&
            QFileInfo(dir.filePath(u"hmm_model.utf8"_s)).isReadable()) {
            FFolder = dir.absolutePath();
            break;
        }
    }
}

TWordCut::~TWordCut() = default;

QStringList TWordCut::DefaultFolders(const QString &appPath)
{
    QString app = appPath;
    // Adds a slash only when one is missing, so "/opt/app" and "/opt/app/" both give
    // "/opt/app/jieba"; an empty path gives the relative "jieba".
    if (!app.isEmpty() && !app.endsWith(u'/'))
        app += u'/';
    return {app + u"jieba"_s};
}

bool TWordCut::Available() const
{
#ifdef VORN_HAVE_JIEBA
    return !FFolder.isEmpty();
#else
    return false;
#endif
}

QStringList TWordCut::Cut(const QString &text)
{
    QStringList words;
#ifdef VORN_HAVE_JIEBA
    if (!FTried && Available()) {
        FTried = true;
        // cppjieba ends the process on a file it cannot read: the files were
        // checked above, and a failure of its own is caught here.
        try {
            FImpl = std::make_unique<TImpl>(
                QFile::encodeName(FFolder + u"/jieba.dict.utf8"_s).toStdString(),
                QFile::encodeName(FFolder + u"/hmm_model.utf8"_s).toStdString());
        } catch (const std::exception &) {
            FImpl.reset();
        }
    }
    if (!FImpl)
        return words;
    std::vector<std::string> pieces;
    // The final true tells MixSegment to use its HMM for words its dictionary lacks.
    FImpl->segment.Cut(text.toUtf8().toStdString(), pieces, true);
    for (const std::string &p : pieces) {
        const QString w = QString::fromUtf8(p.data(), qsizetype(p.size()));
        // Pieces that are only whitespace are dropped; punctuation pieces stay.
        if (!w.trimmed().isEmpty())
            words.append(w);
    }
#else
    Q_UNUSED(text);
#endif
    return words;
}
