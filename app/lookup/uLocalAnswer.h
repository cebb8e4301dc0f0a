#pragma once
// The dictionary tab's local answer: the lookup layer with its word forms and
// sentence cutter, and how an answer becomes page blocks and the line above
// them ("went → go", nothing found with the closest headwords as links).
// Headless: the main window only hands the blocks and the line to its page.
#include "uDataType.h"
#include "uDictLookup.h"
#include "uWordCut.h"
#include "uWordForms.h"

#include <QList>
#include <QString>
#include <memory>

class THTMLModel;
class TSysDictList;

namespace vlk {

// One block of the page: a dictionary (or the sentence reading aid) and its items.
struct TAnswerBlock
{
    TEngineInfo Engine;
    TWordList Items;
};

// The engine code and name of the block that reads a cut sentence.
QString CutBlockName();

// Blocks in display order. Items carry a sort key of their own so the page
// keeps the lookup's order (best sense first); for answers found through
// pinyin and for cut sentences the heading names the Chinese word too.
QList<TAnswerBlock> AnswerBlocks(const TLookupAnswer &answer);

// The line above the blocks, HTML (texts escaped); empty when the query
// answered as typed.
QString AnswerNotice(const TLookupAnswer &answer);

// Puts the answer on a dictionary page (the dictionary tab's or the popup's):
// its line above the blocks, and the blocks.
void PutAnswer(THTMLModel &page, const TLookupAnswer &answer);

// Owns the word forms, the cutter and the lookup over the window's dictionaries.
class TLocalAnswer
{
public:
    TLocalAnswer(const TSysDictList &dicts, const QString &appPath);
    const TDictLookup &Lookup() const { return FLookup; }

private:
    TWordForms FForms;
    TWordCut FCut;
    TDictLookup FLookup;
};

} // namespace vlk
