#pragma once
// The worker command (main program -> worker, one argv element) and the
// worker result (worker -> main program, over the local channel).
#include "JsonDialect.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace vx {

// ---- Commands, built by the main program ---------------------------------

// Engine command for glossan, sentrix and parlon, in the form that is logged:
// "{ln:<yInhAo>youdao<yInhAo>,s:<yInhAo>ice cream<yInhAo>,...}" with its two
// enclosing double quotes. In the query backslashes are doubled, then double
// quotes and commas get a backslash before them.
QString BuildEngineCommand(const QString &engineCode, const QString &query,
                           std::int32_t sourceLanguage, std::int32_t targetLanguage);
// The engine command with checkconnect:True: the worker answers a check
// result for one small request ("hello", English to Chinese).
QString BuildEngineCheckCommand(const QString &engineCode);
// Term-server search command for webglossan; spaces travel as "<kOnGe>".
QString BuildWebDictSearchCommand(const QString &serverUrl, const QString &loginName,
                                  const QString &passwordDigest, std::int32_t sourceLanguage,
                                  std::int32_t targetLanguage, const QString &query);
// Term-server connection check for webglossan.
QString BuildWebDictCheckCommand(const QString &serverUrl, const QString &loginName,
                                 const QString &passwordDigest);
// The argv element of a built command: the text without its enclosing quotes.
QString CommandArgument(const QString &command);

// ---- Commands, decoded by a worker ---------------------------------------

struct TWorkerCommand
{
    JsonValue Json;      // the whole parsed command
    QString ln;          // as sent (not lower-cased)
    QString s;           // the query, escapes resolved
    std::int32_t sl = 0; // 0 when missing or not a decimal integer
    std::int32_t tl = 0;
    QString sa; // term server only, as sent
    QString sn;
    QString sp;
    QString checkconnect;
};

// Undoes the command-line substitutions: "<yInhAo>" -> '"' and, for the
// term-server worker, "<kOnGe>" -> ' '.
QString UnwrapCommandText(const QString &argument, bool webDict);
// The whole decoding of a worker's first argument; nothing when it does not parse.
std::optional<TWorkerCommand> DecodeWorkerCommand(const QString &argument, bool webDict);

// ASCII-only lower-casing, as engine codes and data types are compared.
QString AsciiLower(const QString &s);

// ---- Results, built by a worker ------------------------------------------

struct TResultItem
{
    QString src;
    QString tar;
    QString cx;
    QString hy;
};

enum class TItemShape
{
    Dict,   // {src:"",tar:"",cx:""}
    DictHy, // {src:"",tar:"",cx:"",hy:""}
    Pair,   // {src:"",tar:""}
};

// A value as it goes between the quotes of a result: double quotes and
// backslashes get a backslash, nothing else changes.
QString JsonEscape(const QString &s);
// {successed:"true",datatype:"<datatype>",libname:"<libname>",list:[...]};
// libname is escaped like the item values (engine codes hold no quote or
// backslash, so their bytes are unchanged).
QString BuildListResult(const QString &datatype, const QString &libname,
                        const QList<TResultItem> &items, TItemShape shape);
// {successed:"true",datatype:"check",libname:"..",state:"True|False",msg:".."};
// an empty message (after trimming) becomes the fixed success/failure text.
QString BuildCheckResult(const QString &libname, bool state, const QString &message);

// ---- Results, read by the main program -----------------------------------

struct TWorkerResult
{
    JsonValue Json;          // the whole parsed result
    bool successed = false;  // Boolean read: any non-empty string is true
    QString datatype;        // lower-cased
    QString libname;         // unchanged
    bool hasList = false;    // "list" present and an array
    QList<TResultItem> list; // members missing from an item read as empty
    QString state;           // check results
    QString msg;
};

// Nothing when the text is not JSON or its value is not an object.
std::optional<TWorkerResult> ParseWorkerResult(const QString &text);

} // namespace vx
