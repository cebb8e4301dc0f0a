// Feeds arbitrary text to the JSON repairs and readers of the example
// engines: QQ's RepairJson (which must keep every double quote, escaping
// those it does not restore) with the read behind it, and Engkoo's reply
// reader with its marker removal, whatever number of markers a reply claims.
#include "uExam_engkoo.h"
#include "uExam_qq.h"

#include "JsonDialect.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const QString repaired = TExamQQ::RepairJson(text);
        // Without placeholder text in the input, no quote is lost or made:
        // each one comes back as it was or with a backslash before it.
        if (!text.contains(u"$$$$")) {
            const qsizetype quotes = text.count(u'"');
            if (repaired.count(u'"') != quotes)
                std::abort();
            if (repaired.size() < text.size() || repaired.size() > text.size() + quotes)
                std::abort();
        }
        if (const auto json = vx::ParseJson(repaired))
            for (const vx::JsonValue &s : json->A(u"netsen").elements())
                (void)(s.S(u"cs") + s.S(u"es"));
    } else {
        TExamengkoo engine;
        const bool sent = engine.ParseResult(text);
        if (sent != !engine.ExamRecList.isEmpty())
            std::abort();
    }
    return 0;
}
