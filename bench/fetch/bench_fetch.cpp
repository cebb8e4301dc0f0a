// Parse and text-rendering throughput of the worker's HTML document on a
// dictionary-like page of about 300 KB (lists, tables, scripts, Chinese text).
//   build/bench/fetch/bench_fetch
#include "HtmlDom.h"
#include "IEParserEx.h"

#include <QStringEncoder>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// Appends numbered entry blocks until the page reaches target bytes, so it ends slightly over
// target. The script string holds a "<div>" tag that the parser must treat as script text.
QByteArray MakePage(qsizetype target)
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>冰 - 词典</title>"
                      "<style>.a{color:red}</style><script>var s = '<div>' + 1;</script>"
                      "</head><body><div id=\"results\">";
    int i = 0;
    while (page.size() < target) {
        const QByteArray n = QByteArray::number(i++);
        page += "<div class=\"entry\" id=\"e" + n + "\"><h3>ice " + n +
                " <span class=\"phonetic\">[aɪs]</span></h3><ul><li>n. 冰；冰块；冷淡</li>"
                "<li>vt. 冰冻；使结冰 &amp; 冷却</li></ul><table><tr><td>例句</td><td>The ice "
                "melted.</td></tr><tr><td>翻译</td><td>冰融化了。</td></tr></table><p>见 <a "
                "href=\"/w/" +
                n +
                "\">更多</a><br>网络释义 <b>冰</b> <i>ice</i></p>"
                "<!-- entry end --></div>\n";
    }
    return page + "</div></body></html>";
}

const QByteArray &Page()
{
    // Built once on first use and shared by all the benchmarks, outside every timed loop.
    static const QByteArray page = MakePage(300 * 1024);
    return page;
}

void BM_Parse(benchmark::State &state)
{
    for (auto _ : state) {
        vx::THtmlDocument doc = vx::THtmlDocument::FromUtf8(Page());
        benchmark::DoNotOptimize(doc);
    }
    // Counting the page's bytes per iteration makes the report show throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * Page().size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_OuterText(benchmark::State &state)
{
    // Parsed once before the loop, so only the text rendering is timed.
    const vx::THtmlDocument doc = vx::THtmlDocument::FromUtf8(Page());
    for (auto _ : state) {
        QString text = doc.body().outerText();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Page().size());
}
BENCHMARK(BM_OuterText)->Unit(benchmark::kMillisecond);

// What an engine pays after the fetch: decode (GBK page), parse, find, render.
void BM_DecodeParseFindRender(benchmark::State &state)
{
    // The page is re-encoded to GB18030 with its charset declaration changed to gbk, so the decode
    // step sees a non-UTF-8 page. Throughput is counted from the encoded size.
    QStringEncoder enc("GB18030");
    const QByteArray gbk =
        enc.encode(QString::fromUtf8(Page()).replace(u"charset=\"utf-8\""_s, u"charset=\"gbk\""_s));
    for (auto _ : state) {
        const QString text = vx::DecodeHtmlBody(gbk, "text/html");
        const vx::THtmlDocument doc = vx::THtmlDocument::FromHtml(text);
        // At roughly 300 KB the page holds several hundred entries, so id e100 always exists.
        QString out = doc.getElementById(u"e100").outerText();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * gbk.size());
}
BENCHMARK(BM_DecodeParseFindRender)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
