#include "uDict_web.h"

#include "IEParserEx.h"
#include "JsonDialect.h"
#include "LocalChannel.h"
#include "TextRules.h"
#include "WorkerCommand.h"

using namespace Qt::StringLiterals;

namespace {

// The fetched reply's text parsed as JSON; nothing when it does not parse.
std::optional<vx::JsonValue> ReplyJson(TIEParserEx &fetcher, const QString &url)
{
    try {
        fetcher.Parse(url);
    } catch (...) {
        // An unreachable server leaves an empty document, which does not parse.
    }
    return vx::ParseJson(fetcher.Doc().body().outerText());
}

} // namespace

QString TWebdictLib::JsonData() const
{
    QList<vx::TResultItem> items;
    items.reserve(WebdictRecList.size());
    for (const TWebdictRec &r : WebdictRecList)
        items.append(vx::TResultItem{r.src, r.tar, r.Cixing, r.HangYe});
    return vx::BuildListResult(u"dict"_s, u"Term"_s, items, vx::TItemShape::DictHy);
}

void TWebdictLib::save()
{
    SendResult(JsonData());
}

void TWebdictLib::SendResult(const QString &text)
{
    vx::SendToMainWindow(vx::kMsgCopyData, text);
}

void TWebdictLib::SendCheckResult(bool state, const QString &message)
{
    SendResult(vx::BuildCheckResult(LibName, state, message));
}

bool TDictweb::check()
{
    URL = ServerURL + u"?ln="_s + vx::EncodeQueryValue(Loginname) + u"&lp="_s +
          vx::EncodeQueryValue(Password) + u"&do=sys_check_connectserver"_s;
    const std::optional<vx::JsonValue> json = ReplyJson(*FIE, URL);
    bool state = false;
    QString message;
    if (json) {
        state = json->B(u"state");
        message = json->S(u"msg");
    }
    SendCheckResult(state, message);
    return state;
}

bool TDictweb::Search()
{
    // The login name is the user's own text: encoded like the query, or a
    // name holding & = + # would cut the request or add items to it.
    URL = ServerURL + u"?ln="_s + vx::EncodeQueryValue(Loginname) + u"&lp="_s +
          vx::EncodeQueryValue(Password) + u"&do=sys_shuyu_search&sl="_s +
          QString::number(SrcLanguage) + u"&tl="_s + QString::number(TarLanguage) + u"&q="_s +
          vx::EncodeQueryValue(Searchdict);
    const std::optional<vx::JsonValue> json = ReplyJson(*FIE, URL);
    if (!json)
        return false;
    // A number or a decimal string; anything else counts as no terms.
    bool isNumber = false;
    const qlonglong total = json->S(u"totalProperty").toLongLong(&isNumber);
    if (!isNumber || total <= 0)
        return false;
    for (const vx::JsonValue &term : json->A(u"root").elements())
        WebdictRecList.append(TWebdictRec{term.S(u"s"), term.S(u"t"), term.S(u"c"), term.S(u"h")});
    return true;
}

void TWebdictLibCenter::CaseDo(const QString &Json) noexcept
{
    try {
        std::optional<vx::TWorkerCommand> cmd = vx::DecodeWorkerCommand(Json, true);
        if (!cmd)
            return;
        FEngine = std::make_unique<TDictweb>(); // kept to the end of the process
        TWebdictLib &engine = *FEngine;
        engine.LibName = vx::AsciiLower(cmd->ln);
        engine.ServerURL = vx::AsciiLower(cmd->sa);
        engine.Loginname = vx::AsciiLower(cmd->sn);
        engine.Password = vx::AsciiLower(cmd->sp);
        engine.SrcLanguage = cmd->sl;
        engine.TarLanguage = cmd->tl;
        engine.Searchdict = cmd->s;
        if (cmd->checkconnect == u"True"_s) {
            engine.check();
            return;
        }
        if (engine.Search())
            engine.save();
    } catch (...) {
        // Any failure ends the run silently: nothing is sent.
    }
}
