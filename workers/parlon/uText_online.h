#pragma once
// The translation engines of the user's own services. Each follows its
// provider's public interface; the base (OnlineEngine.h) does the language
// check, missing settings, splitting and the error note.
#include "OnlineEngine.h"

#include <QByteArray>
#include <QString>

// DeepL API v2: POST /v2/translate, "DeepL-Auth-Key" header; a key ending in
// ":fx" belongs to the free plan's host (services.ini text.deepl.free).
class TTextDeepL : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("deepl"); }
    QString ServiceId() const override { return QStringLiteral("text.deepl"); }
    int PieceLimit() const override { return 30000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
};

// Azure AI Translator v3: POST /translate?api-version=3.0&from=&to=.
class TTextMicrosoft : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("microsoft"); }
    QString ServiceId() const override { return QStringLiteral("text.microsoft"); }
    int PieceLimit() const override { return 10000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
};

// Cloud Translation basic (v2): POST /language/translate/v2, the key in the
// X-Goog-Api-Key header (kept out of the address).
class TTextGoogleCloud : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("googlecloud"); }
    QString ServiceId() const override { return QStringLiteral("text.googlecloud"); }
    int PieceLimit() const override { return 5000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
};

// 百度翻译 通用翻译: POST /api/trans/vip/translate, sign = MD5(appid+q+salt+secret).
class TTextBaiduFanyi : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("baidufanyi"); }
    QString ServiceId() const override { return QStringLiteral("text.baidufanyi"); }
    int PieceLimit() const override { return 2000; } // 6000 bytes a request
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
    static QByteArray Sign(const QString &appid, const QString &q, const QString &salt,
                           const QString &secret);
};

// 有道智云 文本翻译: POST /api, signType v3 = SHA-256(appKey+input+salt+curtime+secret).
class TTextYoudaoApi : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("youdaoapi"); }
    QString ServiceId() const override { return QStringLiteral("text.youdaoapi"); }
    int PieceLimit() const override { return 5000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
    // The text as signed: whole up to 20 characters, else first 10 + length + last 10.
    static QString SignInput(const QString &q);
};

// 腾讯云 机器翻译 TextTranslate, API 3.0 signed with TC3-HMAC-SHA256.
class TTextTencent : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("tencent"); }
    QString ServiceId() const override { return QStringLiteral("text.tencent"); }
    int PieceLimit() const override { return 2000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
    // The Authorization header for a request at the given Unix time.
    static QByteArray Authorization(const QString &secretId, const QString &secretKey,
                                    const QByteArray &host, const QByteArray &payload,
                                    qint64 timestamp);
    // Tests fix the clock; 0: the real one.
    qint64 FixedTime = 0;
};

// LibreTranslate on an address the user gives: POST /translate, optional key.
class TTextLibre : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("libre"); }
    QString ServiceId() const override { return QStringLiteral("text.libre"); }
    int PieceLimit() const override { return 2000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
};

// Any OpenAI-compatible chat completions endpoint: POST {base}/chat/completions.
class TTextLlm : public vx::TOnlineTextLib
{
public:
    QString Code() const override { return QStringLiteral("llm"); }
    QString ServiceId() const override { return QStringLiteral("llm"); }
    int PieceLimit() const override { return 4000; }
    QString LangCode(int lcid, bool target) const override;
    bool TranslatePiece(const QString &piece, QString &out, vx::TOnlineError &error,
                        QString &detail) override;
};
