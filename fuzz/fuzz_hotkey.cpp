// Feeds arbitrary bytes as setup.ini to the application object and reads the
// two hotkeys from it as the program does. Whatever a value holds, the key it
// turns into maps back to the same value, its texts are spelt without a crash,
// and the value written at the end reads back the same.
#include "uHotkeyValue.h"
#include "uLog.h"
#include "uUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void Check(bool cond, const char *what)
{
    if (!cond) {
        std::fprintf(stderr, "fuzz_hotkey: %s\n", what);
        std::abort();
    }
}

void CheckValue(int value)
{
    THotkeyKey key;
    if (HotkeyToKey(value, key)) {
        Check(KeyToHotkey(key) == value, "key does not map back to its value");
        Check(!HotkeyText(value).isEmpty() && !HotkeyTrigger(value).isEmpty(), "no text");
        Check(HotkeyFromKeyCombination(KeyCombinationFromHotkey(value)) == value ||
                  KeyCombinationFromHotkey(value).key() == Qt::Key_unknown,
              "key combination does not map back");
    } else {
        Check(HotkeyText(value).isEmpty() && HotkeyTrigger(value).isEmpty(), "text for no key");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    SetLogFolder(dir.path());
    const QString folder = dir.path() + u'/';
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + name);
    {
        QFile f(folder + u"setup.ini"_s);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    int values[2] = {};
    {
        TVornix app(folder);
        for (std::uint8_t slot = 0; slot < 2; ++slot) {
            values[slot] = app.GetHotkey(slot);
            CheckValue(values[slot]);
        }
        // What the options dialog would store.
        app.SetHotkey(1, values[1]);
    }
    TVornix again(folder);
    for (std::uint8_t slot = 0; slot < 2; ++slot)
        Check(again.GetHotkey(slot) == values[slot], "the saved hotkey reads back differently");
    return 0;
}
