#pragma once
// The safe HTML subset that rich dictionary entries are kept in: an allowlist
// of elements and attributes, colours and simple layout only. Scripts, event
// attributes, forms, frames and every remote address are dropped. Links and
// image sources pass only through the caller's mappings, so an entry can name
// another entry, a sound or an image of its own dictionary and nothing else.
#include <QString>
#include <functional>

namespace vsh {

// Stored forms inside an imported dictionary (the page maps them at display):
// "entry:<word>" a link that looks the word up, "res:<name>" an image,
// "sound:<name>" a sound of the dictionary's resources (word and name
// percent-encoded).
QString EntryRef(const QString &word);
QString ResourceRef(const QString &name);
QString SoundRef(const QString &name);

struct TSafeHtmlOptions
{
    // An href as written -> the address to keep, or empty to drop the link
    // (its text stays).
    std::function<QString(const QString &href)> MapLink;
    // An img src as written -> the address to keep, or empty to drop the image.
    std::function<QString(const QString &src)> MapImage;
};

// The allowlisted rendition of html (any fragment, however broken). Texts
// are escaped; nesting deeper than a fixed bound is flattened.
QString Sanitize(const QString &html, const TSafeHtmlOptions &options);

// Mappings for the stored forms: accepts exactly the three forms above and
// hands their decoded word or name to the given functions.
TSafeHtmlOptions StoredFormOptions(std::function<QString(const QString &word)> entryLink,
                                   std::function<QString(const QString &name)> soundLink,
                                   std::function<QString(const QString &name)> image);

} // namespace vsh
