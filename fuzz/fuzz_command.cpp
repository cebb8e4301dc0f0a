// Feeds arbitrary text to the worker's command decoder, and uses it as a
// query and as term-server settings: every built command must decode back to
// exactly what went in (unless the text holds one of the two markers).
#include "WorkerCommand.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)DecodeWorkerCommand(text, false);
    (void)DecodeWorkerCommand(text, true);

    if (!text.contains(u"<yInhAo>"_s)) {
        const auto cmd = DecodeWorkerCommand(
            CommandArgument(BuildEngineCommand(u"qq"_s, text, 1033, 2052)), false);
        if (!cmd || cmd->s != text || cmd->ln != u"qq"_s || cmd->sl != 1033 || cmd->tl != 2052)
            abort();
    }
    if (!text.contains(u"<yInhAo>"_s) && !text.contains(u"<kOnGe>"_s)) {
        // Split the input over the four values.
        const QStringList parts = text.split(u'\x1f');
        const auto part = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
        const auto cmd = DecodeWorkerCommand(CommandArgument(BuildWebDictSearchCommand(
                                                 part(0), part(1), part(2), 2052, 1033, part(3))),
                                             true);
        if (!cmd || cmd->sa != part(0) || cmd->sn != part(1) || cmd->sp != part(2) ||
            cmd->s != part(3) || cmd->sl != 2052 || cmd->tl != 1033)
            abort();
    }
    return 0;
}
