// Feeds arbitrary text to the JSON dialect reader. Whatever it accepts, the
// writer must write so that the reader reads back the same; typed reads and
// the result reader must never fail on it.
#include "JsonDialect.h"
#include "WorkerCommand.h"

#include <cstdint>
#include <cstdlib>

using namespace vx;

namespace {

void Touch(const JsonValue &v, int depth)
{
    (void)v.AsBoolean();
    (void)v.AsInteger();
    (void)v.S(u"list");
    (void)v.A(u"list").at(0).S(u"tar");
    if (depth > 3)
        return;
    for (const JsonValue &e : v.elements())
        Touch(e, depth + 1);
    for (const JsonMember &m : v.members())
        Touch(m.value, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto v = ParseJson(text);
    (void)ParseWorkerResult(text);
    if (!v)
        return 0;
    Touch(*v, 0);
    const QString written = WriteJson(*v);
    const auto again = ParseJson(written);
    if (!again || WriteJson(*again) != written)
        abort();
    return 0;
}
