// Feeds arbitrary bytes to the example engine's XML reply reader and to the
// whole extraction behind it (each sentence's markup parsed as HTML): neither
// may crash or run away, and every pair it keeps has both texts.
#include "TextRules.h"
#include "uExam_youdao.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 18)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto pairs = ReadYoudaoExampleXml(bytes);
    TExamyoudao engine;
    const bool sent = engine.ParseResult(bytes);
    if (sent != pairs.has_value())
        std::abort();
    if (engine.ExamRecList.size() > (pairs ? pairs->size() : 0))
        std::abort();
    for (const TExamRec &r : engine.ExamRecList)
        if (vx::Trim(r.src).isEmpty() || vx::Trim(r.tar).isEmpty())
            std::abort();
    return 0;
}
