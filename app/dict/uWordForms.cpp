/*
 * Guesses base forms of an English word: WordNet-style exception files map irregular forms to
 * their bases, and suffix rules strip regular endings. Load reads every *.exc file of the first
 * folder that has any into FExceptions. BaseForms then calls AddCandidates, which tries
 * contractions first, then exceptions, then kRules, recursing on a contraction's stem at most
 * once. Candidates are collected in order without duplicates, and the word itself is removed.
 */
#include "uWordForms.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A regular inflection: a word ending in suffix has the base stem + ending.
struct TRule
{
    const char16_t *suffix;
    const char16_t *ending;
};

// Regular inflections, in the order the usual morphology tries them (nouns,
// verbs, adjectives), and adverbs in -ly.
const TRule kRules[] = {
    {u"ies", u"y"},   {u"ses", u"s"},   {u"xes", u"x"}, {u"zes", u"z"}, {u"ches", u"ch"},
    {u"shes", u"sh"}, {u"men", u"man"}, {u"es", u"e"},  {u"es", u""},   {u"s", u""},
    {u"ied", u"y"},   {u"ed", u"e"},    {u"ed", u""},   {u"ing", u"e"}, {u"ing", u""},
    {u"ier", u"y"},   {u"iest", u"y"},  {u"er", u""},   {u"est", u""},  {u"er", u"e"},
    {u"est", u"e"},   {u"ily", u"y"},   {u"ly", u""},   {u"ly", u"le"},
};

// y and upper-case vowels count as consonants; a non-letter never does.
bool IsConsonant(QChar c)
{
    return c.isLetter() && !u"aeiou"_s.contains(c);
}

// "n" pieces of contractions as a user types them without the apostrophe.
const char16_t *const kNotStems[] = {u"do",     u"does", u"did",  u"is",   u"was",   u"are",
                                     u"were",   u"have", u"has",  u"had",  u"could", u"would",
                                     u"should", u"must", u"need", u"might"};

} // namespace

bool TWordForms::Load(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QStringList files = dir.entryList({u"*.exc"_s}, QDir::Files, QDir::Name);
        // A folder without .exc files is passed over. The first that has some is the only one
        // read, and it gives true even if none of its files opens.
        if (files.isEmpty())
            continue;
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            while (!f.atEnd())
                AddException(QString::fromUtf8(f.readLine()));
        }
        return true;
    }
    return false;
}

void TWordForms::AddException(const QString &line)
{
    // A line holds the inflected form, then one or more bases, split on whitespace; a line with
    // fewer than two parts is ignored. Example: "geese goose" maps geese to [goose].
    QStringList parts = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return;
    // WordNet joins the words of a phrase with "_".
    QString word = parts.takeFirst().replace(u'_', u' ');
    // operator[] creates the entry, so later lines for the same form add to it. Bases equal to the
    // form, or already listed, are skipped.
    QStringList &bases = FExceptions[word];
    for (QString &base : parts) {
        base.replace(u'_', u' ');
        if (base != word && !bases.contains(base))
            bases.append(base);
    }
}

QStringList TWordForms::DefaultFolders(const QString &appPath)
{
    QString app = appPath;
    if (!app.isEmpty() && !app.endsWith(u'/'))
        app += u'/';
    // The program's wordnet folder is searched before the system WordNet folder.
    return {app + u"wordnet"_s, u"/usr/share/wordnet"_s};
}

QStringList TWordForms::BaseForms(const QString &word) const
{
    QStringList out;
    AddCandidates(word, out, 0);
    // BaseForms never returns the word itself, whatever path produced it.
    out.removeAll(word);
    return out;
}

void TWordForms::AddCandidates(const QString &word, QStringList &out, int depth) const
{
    const auto add = [&out](const QString &w) {
        if (!w.isEmpty() && !out.contains(w))
            out.append(w);
    };
    // depth allows one step of recursion: a contraction's stem gets its own candidates, but their
    // stems do not. A word of fewer than two characters gives nothing.
    if (depth > 1 || word.size() < 2)
        return;

    // Contractions: "didn't" -> did, "can't" -> can, "won't" -> will, "he's" -> he.
    QString w = word;
    // The typographic apostrophe U+2019 is treated as ', so both spellings of a contraction match.
    w.replace(QChar(0x2019), u'\'');
    // Example: "don't" gives stem "do", adds "do" and "not", then recurses on "do". "won't" gives
    // "will" and "not". The return skips exceptions and rules for the whole word.
    if (w.endsWith(u"n't"_s)) {
        QString stem = w.chopped(3);
        if (stem == u"ca"_s)
            stem = u"can"_s;
        else if (stem == u"wo"_s)
            stem = u"will"_s;
        else if (stem == u"sha"_s)
            stem = u"shall"_s;
        add(stem);
        add(u"not"_s);
        AddCandidates(stem, out, depth + 1);
        return;
    }
    // The first matching tail wins; the size check keeps a bare tail such as "'s" from leaving an
    // empty stem.
    for (const QString &tail : {u"'s"_s, u"'ll"_s, u"'re"_s, u"'ve"_s, u"'d"_s, u"'m"_s}) {
        if (w.endsWith(tail) && w.size() > tail.size()) {
            const QString stem = w.chopped(tail.size());
            add(stem);
            AddCandidates(stem, out, depth + 1);
            return;
        }
    }
    // A contraction typed without the apostrophe must be exactly a listed stem plus "n": "doesn"
    // (5 = 4 + 1) gives "does", not "do". There is no return, so the suffix rules below also run.
    if (w.endsWith(u'n')) {
        for (const char16_t *stem : kNotStems) {
            if (w.size() == qsizetype(std::char_traits<char16_t>::length(stem)) + 1 &&
                w.startsWith(QStringView(stem))) {
                const QString s = QString::fromUtf16(stem);
                add(s);
                AddCandidates(s, out, depth + 1);
            }
        }
    }

    // Irregular forms first: they are certain.
    const auto it = FExceptions.constFind(w);
    if (it != FExceptions.cend()) {
        for (const QString &base : *it)
            add(base);
    }
    for (const TRule &rule : kRules) {
        const QString suffix = QString::fromUtf16(rule.suffix);
        // The stem must keep at least two characters: "is" skips the "s" rule.
        if (w.size() <= suffix.size() + 1 || !w.endsWith(suffix))
            continue;
        const QString stem = w.chopped(suffix.size());
        // Example: "running" gives "runne" from the ing→e rule, then "runn" from ing→"" and "run"
        // from the doubling below.
        add(stem + QString::fromUtf16(rule.ending));
        // stopped -> stop, running -> run, bigger -> big
        const bool doubling =
            suffix == u"ed"_s || suffix == u"ing"_s || suffix == u"er"_s || suffix == u"est"_s;
        // Doubling applies only to an empty-ending rule, on a stem of three or more characters
        // that ends in the same consonant twice: "stopped" → "stopp" → "stop". "called" gives both
        // "call" and "cal".
        if (doubling && rule.ending[0] == 0 && stem.size() >= 3 &&
            stem.back() == stem.at(stem.size() - 2) && IsConsonant(stem.back()))
            add(stem.chopped(1));
    }
}
