/*
 * Turns text into 16-bit PCM with espeak-ng and hands it to an output. Every espeak-ng call goes
 * through one mutex and EnsureStarted, which starts the library in synchronous mode with OnSamples
 * as the sample callback. SynthesizeSpeech passes a TSynthJob through espeak's user data, so the
 * callback knows where to append samples and when to stop. TSpeech picks a voice by language, and
 * Speak runs each synthesis on its own thread; a shared generation counter ensures that only the
 * newest request is played.
 */
#include "uSpeech.h"

#include "TextRules.h"
#include "uLog.h"

#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// espeak-ng keeps one global state: one synthesis at a time.
std::mutex gEspeakMutex;
// Failure is cached as -1, so a missing installation is not retried on every call.
int gSampleRate = 0; // 0 before the first start, -1 when it failed

// About ten minutes of speech; a longer selection is cut there.
constexpr qsizetype kMaxSamples = qsizetype(22050) * 600;

// Lives on SynthesizeSpeech's stack. Its pointers stay valid because synchronous synthesis calls
// OnSamples only before espeak_Synth returns.
struct TSynthJob
{
    QByteArray *Samples;
    const std::function<bool()> *KeepGoing;
    bool Cut = false;
};

int OnSamples(short *wav, int count, espeak_EVENT *events)
{
    // Returning 1 tells espeak-ng to abort synthesis and 0 to go on. Calls that carry no job
    // pointer are passed over.
    auto *job = static_cast<TSynthJob *>(events ? events->user_data : nullptr);
    if (!job)
        return 0;
    // count is in samples, and each sample is two bytes.
    if (wav && count > 0)
        job->Samples->append(reinterpret_cast<const char *>(wav), qsizetype(count) * 2);
    // The limit is checked after appending, so the buffer may end up to one callback's worth past
    // it.
    if (job->Samples->size() / 2 > kMaxSamples) {
        job->Cut = true;
        return 1;
    }
    // An empty keepGoing means there is no stop check.
    if (*job->KeepGoing && !(*job->KeepGoing)())
        return 1;
    return 0;
}

// Call with the mutex held.
bool EnsureStarted()
{
    if (gSampleRate == 0) {
        // Synchronous mode hands the samples to the callback instead of playing them. The returned
        // rate becomes the SampleRate of every TPcm.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        gSampleRate = rate > 0 ? rate : -1;
        if (gSampleRate > 0)
            espeak_SetSynthCallback(OnSamples);
    }
    return gSampleRate > 0;
}

} // namespace

QList<TVoiceInfo> InstalledVoices()
{
    std::lock_guard lock(gEspeakMutex);
    QList<TVoiceInfo> out;
    if (!EnsureStarted())
        return out;
    const espeak_VOICE **voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i) {
        // languages: a priority byte, then a zero-terminated name.
        const char *langs = voices[i]->languages;
        // Only the first language of the list is read. A voice with none gets an empty language,
        // which SetLanguage's language search never matches.
        const QString lang = langs && *langs ? QString::fromUtf8(langs + 1) : QString();
        out.append({QString::fromUtf8(voices[i]->name), lang});
    }
    return out;
}

bool SynthesizeSpeech(const QString &voiceName, const QString &text, TPcm &out, QString *why,
                      const std::function<bool()> &keepGoing)
{
    std::lock_guard lock(gEspeakMutex);
    // Cleared first, so a failed call leaves no samples from an earlier one.
    out = TPcm();
    if (!EnsureStarted()) {
        if (why)
            *why = u"espeak-ng cannot start (voice data missing?)"_s;
        return false;
    }
    // An empty name keeps whichever voice espeak-ng used last, since the voice is part of its
    // global state.
    if (!voiceName.isEmpty() && espeak_SetVoiceByName(voiceName.toUtf8().constData()) != EE_OK) {
        if (why)
            *why = u"espeak-ng has no voice "_s + voiceName;
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    TSynthJob job{&out.Samples, &keepGoing};
    // The size includes the terminating zero, and position 0 with POS_CHARACTER starts at the
    // first character.
    const espeak_ERROR e = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER,
                                        0, espeakCHARS_UTF8, nullptr, &job);
    out.SampleRate = gSampleRate;
    if (e != EE_OK) {
        if (why)
            *why = u"espeak-ng synthesis failed: "_s + QString::number(int(e));
        return false;
    }
    // A cut text still counts as success and keeps its first ten minutes of samples.
    if (job.Cut)
        Log(u"朗读文字过长，只读前十分钟"_s);
    return true;
}

TSpeech::TSpeech(QObject *parent)
    : QObject(parent), FGeneration(std::make_shared<std::atomic<int>>(0))
{
    Build(InstalledVoices());
}

TSpeech::TSpeech(const QList<TVoiceInfo> &voices, QObject *parent)
    : QObject(parent), FGeneration(std::make_shared<std::atomic<int>>(0))
{
    Build(voices);
}

TSpeech::~TSpeech()
{
    // Each thread holds its own reference to the counter, so raising it makes their keepGoing
    // answer false. Waiting afterwards keeps any thread from outliving this object.
    ++*FGeneration; // a thread still running stops at its next piece
    for (const QPointer<QThread> &t : std::as_const(FThreads))
        if (t)
            t->wait();
    if (FOutput)
        FOutput->Stop();
}

void TSpeech::Build(const QList<TVoiceInfo> &voices)
{
    FVoices = voices;
    FSL.clear();
    // Names are upper-cased and stably sorted, so FindVoice can search with lower_bound and, among
    // equal names, finds the one listed first.
    for (int i = 0; i < voices.size(); ++i)
        FSL.append({voices.at(i).Name.toUpper(), i});
    std::stable_sort(FSL.begin(), FSL.end(), [](const auto &a, const auto &b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    if (voices.isEmpty())
        Log(u"没有可用的朗读语音"_s);
}

void TSpeech::SetOutput(std::unique_ptr<TSpeechOutput> output)
{
    FOutput = std::move(output);
}

int TSpeech::FindVoice(const QString &description) const
{
    const QString want = description.toUpper();
    const auto it =
        std::lower_bound(FSL.begin(), FSL.end(), want, [](const auto &e, const QString &w) {
            return e.first.compare(w, Qt::CaseInsensitive) < 0;
        });
    if (it != FSL.end() && it->first.compare(want, Qt::CaseInsensitive) == 0)
        return it->second;
    return -1;
}

void TSpeech::SetLanguage(int LanguageID, int Voices)
{
    QString described;
    // Voices chooses between the two English described voices; for 2052 it is ignored.
    if (LanguageID == 1033 && Voices == 0)
        described = u"Microsoft Sam"_s;
    else if (LanguageID == 1033 && Voices == 1)
        described = u"Microsoft Mike"_s;
    else if (LanguageID == 2052)
        described = u"Microsoft Simplified Chinese"_s;
    if (!described.isEmpty()) {
        const int at = FindVoice(described);
        if (at >= 0) {
            FCurrentVoice = FVoices.at(at).Name;
            return;
        }
    }
    // The table's voices are not installed here: the language's own voice.
    static const QHash<int, QString> own = {{2052, u"cmn-latn-pinyin"_s},
                                            {1033, u"en-us"_s},
                                            {1041, u"ja"_s},
                                            {1036, u"fr-fr"_s},
                                            {1031, u"de"_s},
                                            {1049, u"ru"_s},
                                            {1042, u"ko"_s},
                                            {1040, u"it"_s},
                                            {1034, u"es"_s},
                                            {3082, u"es"_s},
                                            {2070, u"pt"_s},
                                            {14337, u"ar"_s},
                                            {1025, u"ar"_s}};
    const QString lang = own.value(LanguageID);
    if (lang.isEmpty())
        return;
    // The first installed voice whose language matches wins. For example, 1041 looks for a voice
    // with language "ja"; if there is none, the current voice is kept.
    for (const TVoiceInfo &v : std::as_const(FVoices))
        if (v.Language.compare(lang, Qt::CaseInsensitive) == 0) {
            FCurrentVoice = v.Name;
            return;
        }
    Log(u"没有找到朗读语音:"_s + lang);
}

void TSpeech::Speak(const QString &Text)
{
    FSpeakText = Text;
    // Each call takes a new generation, so any older thread still synthesising sees the mismatch
    // at its next piece and stops.
    const int generation = ++*FGeneration;
    if (FOutput)
        FOutput->Stop(); // one voice at a time
    // Blank text still stops the previous speech but starts nothing new.
    if (vx::Trim(Text).isEmpty())
        return;
    auto current = FGeneration;
    const QString voice = FCurrentVoice;
    // Voice and text are copied into the thread, so later SetLanguage or Speak calls do not affect
    // it.
    QThread *thread = QThread::create([this, current, generation, voice, text = Text] {
        TPcm pcm;
        QString why;
        const auto keepGoing = [current, generation] { return current->load() == generation; };
        if (!SynthesizeSpeech(voice, text, pcm, &why, keepGoing)) {
            Log(u"朗读失败:"_s + why);
            return;
        }
        if (!keepGoing())
            return;
        // Back to the speech object's thread; it may be gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, current, generation, pcm] {
                // Checked again on this thread, because a newer Speak may have arrived while the
                // call was queued.
                if (current->load() != generation)
                    return;
                emit Synthesized(pcm);
                if (FOutput)
                    FOutput->Play(pcm);
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Finished threads delete themselves and leave null QPointers, which are pruned here before
    // the new thread is added.
    FThreads.removeAll(nullptr);
    FThreads.append(thread);
    thread->start();
}
