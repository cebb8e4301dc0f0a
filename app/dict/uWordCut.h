#pragma once
// Cuts Chinese text into words with cppjieba (jieba's dictionary and HMM
// model, installed in the program folder's jieba/). The model is read on the
// first cut, not at start-up: most lookups never need it.
#include <QString>
#include <QStringList>
#include <memory>

class TWordCut
{
public:
    // Folders searched for jieba.dict.utf8 and hmm_model.utf8, first that has both.
    explicit TWordCut(const QStringList &folders);
    ~TWordCut();
    TWordCut(const TWordCut &) = delete;
    TWordCut &operator=(const TWordCut &) = delete;

    // Words of the text in order (punctuation and spaces as their own pieces);
    // empty when the model is missing or this build has no cutter.
    QStringList Cut(const QString &text);
    bool Available() const;

    static QStringList DefaultFolders(const QString &appPath);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QString FFolder;
    bool FTried = false;
};
