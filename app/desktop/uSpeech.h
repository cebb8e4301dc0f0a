#pragma once
// TSpeech: reads text aloud. espeak-ng synthesises into memory on a
// short-lived thread; a TSpeechOutput (the sound card, in the program) plays
// the samples. The window never waits, and a new request silences the last.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

struct TVoiceInfo
{
    QString Name;     // the voice's description, as espeak-ng names it
    QString Language; // its first language ("en-us", "cmn-latn-pinyin")
};

struct TPcm
{
    QByteArray Samples; // signed 16-bit, mono, native byte order
    int SampleRate = 0;
};

// Voices espeak-ng offers; empty when it cannot start.
QList<TVoiceInfo> InstalledVoices();
// Synthesises text with the named voice. keepGoing, when given, is asked
// between pieces (false stops early). False, with why, on failure.
bool SynthesizeSpeech(const QString &voiceName, const QString &text, TPcm &out,
                      QString *why = nullptr, const std::function<bool()> &keepGoing = {});

class TSpeechOutput
{
public:
    virtual ~TSpeechOutput() = default;
    virtual void Play(const TPcm &pcm) = 0;
    virtual void Stop() = 0;
};

class TSpeech : public QObject
{
    Q_OBJECT
public:
    // Create: lists the voices (upper-cased descriptions, sorted).
    explicit TSpeech(QObject *parent = nullptr);
    TSpeech(const QList<TVoiceInfo> &voices, QObject *parent = nullptr);
    ~TSpeech() override;

    void SetOutput(std::unique_ptr<TSpeechOutput> output);

    // Voice for a language: the described voice of the table when installed,
    // else the language's own espeak-ng voice, else the current one stays.
    void SetLanguage(int LanguageID, int Voices);
    // Starts speaking in the background and returns at once.
    void Speak(const QString &Text);

    // Position of a described voice (letter case ignored), -1 when absent.
    int FindVoice(const QString &description) const;
    QString CurrentVoice() const { return FCurrentVoice; }
    const QList<QPair<QString, int>> &VoiceList() const { return FSL; }

signals:
    // Samples ready for the latest request (also without an output).
    void Synthesized(const TPcm &pcm);

private:
    void Build(const QList<TVoiceInfo> &voices);

    QString FSpeakText;
    QList<TVoiceInfo> FVoices;
    QList<QPair<QString, int>> FSL; // upper-cased description -> position
    QString FCurrentVoice;
    std::unique_ptr<TSpeechOutput> FOutput;
    std::shared_ptr<std::atomic<int>> FGeneration;
    QList<QPointer<QThread>> FThreads; // waited for at the end
};
