#pragma once
// The term-server worker's engine family: the dictionary engine base widened
// by the server's address and login, a connection check besides the search,
// and results that carry each term's trade. TDictweb is its only engine.
#include "WorkerFrame.h"

#include <QList>
#include <QString>

#include <memory>

// A term as the server gives it: the dictionary item plus its trade.
struct TWebdictRec
{
    QString src;
    QString tar;
    QString Cixing;
    QString HangYe;
};

class TWebdictLib : public TdictLib
{
public:
    // The terms found, in the server's order (the base's item list stays unused).
    QList<TWebdictRec> WebdictRecList;
    // From the command's sa, sn and sp, lower-cased.
    QString ServerURL;
    QString Loginname;
    QString Password; // the password digest; never written anywhere

    // Asks the server whether the login is accepted, always sends a "check"
    // result and answers the state.
    virtual bool check() = 0;

    // {successed:"true",datatype:"dict",libname:"Term",list:[{src,tar,cx,hy}..]}
    QString JsonData() const;
    // Sends JsonData to the main window.
    void save();

protected:
    static void SendResult(const QString &text);
    // The "check" result; an empty message becomes the fixed success or failure text.
    void SendCheckResult(bool state, const QString &message);
};

class TDictweb : public TWebdictLib
{
public:
    bool check() override;
    bool Search() override;
};

// Every command runs TDictweb: "checkconnect" exactly "True" runs the check,
// anything else the term search.
class TWebdictLibCenter : public TWorkerDispatcher
{
public:
    void CaseDo(const QString &Json) noexcept override;
    void Release() noexcept override { FEngine.reset(); }
    TWebdictLib *Engine() const { return FEngine.get(); }

private:
    std::unique_ptr<TWebdictLib> FEngine;
};
