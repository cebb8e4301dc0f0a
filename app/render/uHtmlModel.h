#pragma once
// The object behind one result page: it gathers the items of the current
// query by engine and renders the whole page from five templates on Show.
#include "uDataType.h"
#include "uResultBrowser.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

// The five template texts of a page.
struct THtmlRec
{
    QString head;
    QString enginehead;
    QString content;
    QString item;
    QString footer;
};

// Highlight formats for keywords in example sentences; each holds one "%s".
struct TKeyWordCSS
{
    QString SourceCSS;
    QString TargetCSS;
};

// The values a template receives.
struct THtmlModelReplaceInfo
{
    QString ContentItemNo;
    QString EngineCode;
    QString EngineName;
    QString AppPath;
    QString Content;
    QString ContentItem;
    QString ContentItemID;
    QString ContentItemSource;
    QString ContentItemTarget;
    QString ContentExpand;
};

// A template file that cannot be read: the page object is not created.
class THtmlModelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class THTMLModel : public QObject
{
    Q_OBJECT
public:
    using TCopyText = std::function<void(const QString &text)>;
    using TSearchText = std::function<void(const QString &text)>;

    // Reads the templates of the kind from <AppPath>model/<kind>/ and hooks
    // the page commands into the browser (not owned). AppPath defaults to the
    // program's folder. Throws THtmlModelError when a template is missing.
    // The browser must outlive the page object: the destructor unhooks it.
    THTMLModel(IResultBrowser *WB, TEngineType EngineType, const QString &AppPath = QString(),
               QObject *parent = nullptr);
    ~THTMLModel() override;

    // Forgets the current query's items and blocks; display states stay.
    void Clear();
    // Translation or example items of one engine.
    bool Add(const TSentenceList &ASentenceList, const TEngineInfo &AEngine,
             const TWordInfo &KeyWord);
    // Dictionary items of one engine. A compact block shows each part of
    // speech (or headword) on one line with its senses numbered after it.
    bool Add(const TWordList &AWordList, const TEngineInfo &AEngine, bool compact = false);
    // A message in an engine's block (a service's error, a missing key); with
    // setup the block links to the options page. The block appears even
    // without items.
    void AddNote(const TEngineInfo &AEngine, const QString &note, bool setup);
    QString EngineNote(const QString &code) const { return FEngineNotes.value(code); }
    // A block that says its engine is still working (a slow model); the
    // engine's first result replaces it (TakePending).
    void AddPending(const TEngineInfo &AEngine, const QString &text);
    // Removes the engine's working block; false when it has none.
    bool TakePending(const QString &code);
    // What a link to the options page opens (the online services' page).
    void SetOpenOptions(std::function<void()> open) { FOpenOptions = std::move(open); }

    // Renders the page, writes index.htm and loads the page into the browser.
    void Show();

    TKeyWordCSS KeyWordCSS() const { return FKeyWordCSS; }
    void SetKeyWordCSS(const TKeyWordCSS &Value) { FKeyWordCSS = Value; }

    // Where copy commands put their text (the clipboard, in the program).
    void SetCopyText(TCopyText copy) { FCopyText = std::move(copy); }
    // What a search command (a link to another headword) looks up.
    void SetSearchText(TSearchText search) { FSearchText = std::move(search); }

    // What a sound link of an imported dictionary plays (dictionary code, resource name).
    void SetPlaySound(std::function<void(const QString &dict, const QString &name)> play)
    {
        FPlaySound = std::move(play);
    }

    // A line of HTML shown above the blocks until the next Clear ("went → go",
    // nothing found). The caller escapes what it puts in.
    void SetNotice(const QString &html) { FNotice = html; }
    QString Notice() const { return FNotice; }

    // The page's navigation hook: true (cancel) for page commands, which it
    // carries out; false for any other address.
    bool WBBeforeNavigate2(const QString &address);

    // Display state of an engine code ("1" shown, "none" collapsed, "" unknown).
    QString EngineState(const QString &code) const;

    QString AppPath() const { return FAppPath; }
    // Where the page shown last is mirrored; AppPath + index.htm unless set.
    void SetMirrorFile(const QString &file) { FMirrorFile = file; }
    QString ModelPath() const { return FModelPath; }
    TEngineType EngineType() const { return FEngineType; }
    const TEngineList &EngineList() const { return FEngineList; }
    const TSentenceList &SentenceList() const { return FSentenceList; }
    const TWordList &WordList() const { return FWordList; }
    // The page last rendered, one template result per entry.
    const QStringList &HtmlCode() const { return FHTMLCODE; }

    // The page text as written: every entry followed by CR LF.
    static QString JoinLines(const QStringList &lines);
    // Text made safe for a page: & < > " ' as character references.
    static QString HtmlEscape(const QString &text);

private:
    void LoadTemplates();
    void AddEngine(const TEngineInfo &AEngine);
    void SortWordList();
    void SetEngineState(const QString &code, const QString &state);
    void AddEngineHead(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info);
    void AddTransContent(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info);
    void AddExampleContent(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info);
    void AddDictContent(const TEngineInfo &AEngine, THtmlModelReplaceInfo &info);
    void AddBlockContent(const TEngineInfo &AEngine, const QStringList &lines,
                         THtmlModelReplaceInfo &info);
    QList<QList<const TWordInfo *>> NatureRuns(const QString &code) const;
    QStringList CompactDictLines(const QString &code) const;
    QStringList GroupedDictLines(const QString &code) const;
    void PutNote(const TEngineInfo &AEngine, const QString &cssClass, const QString &note,
                 bool setup);
    QString Highlight(const QString &text, const QString &keyword, const QString &format) const;
    void Render(const QString &anchor);
    void WaitUntilLoaded();

    QString FAppPath;
    QString FMirrorFile;
    QString FModelPath;
    TEngineType FEngineType;
    IResultBrowser *FWB;
    TEngineList FEngineList;
    // Engine code and display state, in the order the codes were first seen.
    QList<QPair<QString, QString>> FEngineListOption;
    TSentenceList FSentenceList;
    TWordList FWordList;
    QStringList FHTMLCODE;
    THtmlRec FHTMLInfo;
    TWordInfo FKeyWord;
    TKeyWordCSS FKeyWordCSS;
    TCopyText FCopyText;
    TSearchText FSearchText;
    std::function<void(const QString &dict, const QString &name)> FPlaySound;
    QString FNotice;
    QStringList FCompactCodes;            // engine codes of the current query shown compact
    QHash<QString, QString> FEngineNotes; // engine code -> note markup
    QStringList FPending;                 // engine codes whose block says "working"
    std::function<void()> FOpenOptions;
};

// The page command that looks up a word (a link's address, not yet escaped
// for HTML).
QString SearchAddress(const QString &word);

// Fills one template: the markers in their fixed order, each only under its
// condition, every occurrence and without regard to letter case.
QString ReplaceTemplate(const QString &templ, const THtmlModelReplaceInfo &info);
