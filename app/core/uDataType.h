#pragma once
// Records shared across the main program (engines, result items, sites, tools).
#include <QList>
#include <QString>
#include <cstdint>

enum class TEngineType : std::uint8_t
{
    etTrans = 0,
    etDict = 1,
    etExample = 2,
    etUserDict = 3,
};

struct TEngineInfo
{
    QString EngineCode;
    QString EngineName;
    bool Active = false;
    TEngineType EngineType = TEngineType::etTrans;
    std::int32_t MaxReturnCount = 0;
    QString Author;
    QString Note;
    std::int32_t SourceLanguage = 0;
    std::int32_t TargetLanguage = 0;
};
using TEngineList = QList<TEngineInfo>;

struct TWordInfo
{
    std::int32_t ID = 0;
    QString Source;
    QString Target;
    QString Nature;
    QString NatureForSort;
    QString Trade;
    QString EngineCode;
    // Target is HTML of the safe subset (an imported rich entry), not text.
    bool Html = false;
};
using TWordList = QList<TWordInfo>;

struct TSentenceInfo
{
    std::int32_t ID = 0;
    QString EngineCode;
    QString Source;
    QString Target;
};
using TSentenceList = QList<TSentenceInfo>;

struct TWebFindInfo
{
    QString WebName;
    QString WebURL;
    std::int32_t Encode = 0;
};
using TWebFindList = QList<TWebFindInfo>;

enum class TToolsType : std::uint8_t
{
    ttApp = 0,
    ttWeb = 1,
};

struct TToolsInfo
{
    QString Name;
    TToolsType ToolsType = TToolsType::ttApp;
    QString Path;
};
using TToolsList = QList<TToolsInfo>;

struct TWebDictInfo
{
    QString ServerURL;
    QString LoginName;
    QString Password; // a digest, never written to the log in the clear
    bool Active = false;
};

struct UserInfoRec
{
    std::int32_t UserID = 0;
    QString UserName;
    QString Mail;
    QString Image;
    QString Pwd;
    bool HaveLogin = false;
};
