// Feeds arbitrary file bytes to the INI reader, reads everything back, and
// checks that saving and re-reading, and writing a key, keep what was read.
#include "IniFile.h"
#include "TextFile.h"
#include "TextRules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vx;

namespace {

struct Snapshot
{
    QStringList sections;
    QList<QStringList> values;
    bool operator==(const Snapshot &) const = default;
};

Snapshot readAll(const TIniFile &ini)
{
    Snapshot s;
    s.sections = ini.ReadSections();
    for (const QString &section : s.sections) {
        if (!ini.SectionExists(section))
            abort();
        s.values.append(ini.ReadSectionValues(section));
        for (const QString &key : ini.ReadSection(section)) {
            if (!ini.ValueExists(section, key))
                abort();
            const QString text = ini.ReadString(section, key, u"\x01"_s);
            bool ok = false;
            const int v = ParseIniInteger(text, &ok);
            if (ini.ReadInteger(section, key, 7) != (ok ? v : 7))
                abort();
            if (ini.ReadBool(section, key, true) != (ok ? v != 0 : true))
                abort();
        }
    }
    return s;
}

void check(bool cond, const char *what)
{
    if (!cond) {
        fprintf(stderr, "fuzz_ini: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the locale code set the bytes are read under.
    static const char *const kCodeSets[] = {"UTF-8", "GBK", "GB18030"};
    SetAnsiCodeSet(kCodeSets[data[0] % 3]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TIniFile ini{QString()};
    ini.SetFileBytes(bytes);
    const Snapshot first = readAll(ini);

    // What is saved reads back the same, and saving again gives the same bytes.
    const QByteArray saved = ini.FileBytes();
    TIniFile reread{QString()};
    reread.SetFileBytes(saved);
    check(readAll(reread) == first, "save and re-read changed the content");
    check(reread.FileBytes() == saved, "second save differs");

    // A key written into an existing section and into a new one reads back
    // trimmed on one line; the other sections stay as they were.
    const QString value = DecodeText(bytes.left(24)) + u" \r\n[x] "_s;
    const QString expected = Trim(QString(value).replace(u'\r', u' ').replace(u'\n', u' '));
    const QString target = first.sections.isEmpty() ? u"s"_s : first.sections.first();
    reread.WriteString(target, u"fuzz_key"_s, value);
    reread.WriteString(u"fuzz new section"_s, u"k"_s, value);
    check(reread.ReadString(target, u"fuzz_key"_s, QString()) == expected, "written key");
    check(reread.ReadString(u"fuzz new section"_s, u"k"_s, QString()) == expected, "new section");
    const Snapshot after = readAll(reread);
    for (qsizetype i = 1; i < first.sections.size(); ++i) {
        if (first.sections.at(i).compare(u"fuzz new section"_s, Qt::CaseInsensitive) == 0)
            continue;
        const qsizetype j = after.sections.indexOf(first.sections.at(i));
        check(j >= 0 && after.values.at(j) == first.values.at(i), "other section changed");
    }
    TIniFile written{QString()};
    written.SetFileBytes(reread.FileBytes());
    check(readAll(written) == after, "written file reads back differently");
    return 0;
}
