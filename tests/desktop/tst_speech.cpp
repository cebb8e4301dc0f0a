// Speech: the voice list and its look-up, the voice chosen per language, and
// real espeak-ng synthesis into memory (no sound device needed).
#include "uLog.h"
#include "uSpeech.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Root mean square of the buffer read as 16-bit signed samples. An odd trailing byte is ignored,
// and an empty buffer gives 0 instead of dividing by zero. For example, samples 300 and -300 give
// sqrt((90000 + 90000) / 2) = 300.
double Rms(const TPcm &pcm)
{
    // The bytes are read in host byte order.
    const auto *s = reinterpret_cast<const qint16 *>(pcm.Samples.constData());
    const qsizetype n = pcm.Samples.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// Returns the name of the first installed voice whose language code matches exactly, or an empty
// string when none does. The synthesis test turns an empty name into a failure message.
QString VoiceFor(const QString &language)
{
    for (const TVoiceInfo &v : InstalledVoices())
        if (v.Language == language)
            return v.Name;
    return QString();
}

// An output that plays nothing. It appends "play N" (N being the sample count) or "stop" to a list
// the caller owns, so a test can check the order of calls. The list must outlive the output.
class TRecordingOutput : public TSpeechOutput
{
public:
    QStringList *Calls;
    explicit TRecordingOutput(QStringList *calls) : Calls(calls) {}
    void Play(const TPcm &pcm) override { *Calls << u"play %1"_s.arg(pcm.Samples.size() / 2); }
    void Stop() override { *Calls << u"stop"_s; }
};

} // namespace

class TstSpeech : public QObject
{
    Q_OBJECT
    QTemporaryDir FLogDir;

private slots:
    void initTestCase() { SetLogFolder(FLogDir.path()); }

    void voiceListIsSortedAndCaseBlind()
    {
        TSpeech speech({{u"Microsoft Sam"_s, u"en-us"_s},
                        {u"anna"_s, u"de"_s},
                        {u"Zeta"_s, u"el"_s},
                        {u"Chinese (Mandarin, latin as Pinyin)"_s, u"cmn-latn-pinyin"_s}});
        QStringList names;
        for (const auto &e : speech.VoiceList())
            names << e.first;
        // VoiceList answers the names upper-cased and sorted, whatever case they were given in.
        QCOMPARE(names, (QStringList{u"ANNA"_s, u"CHINESE (MANDARIN, LATIN AS PINYIN)"_s,
                                     u"MICROSOFT SAM"_s, u"ZETA"_s}));
        // FindVoice ignores case and answers the position in construction order, not in the sorted
        // list. "Zeta" was given third, so it is 2, while in the sorted list it is last. An
        // unknown name gives -1.
        QCOMPARE(speech.FindVoice(u"microsoft SAM"_s), 0);
        QCOMPARE(speech.FindVoice(u"Zeta"_s), 2);
        QCOMPARE(speech.FindVoice(u"Microsoft Mike"_s), -1);
    }

    // Each row starts from the Japanese voice, so "stays" can be seen.
    void voiceChosenPerLanguage_data()
    {
        QTest::addColumn<bool>("withSam");
        QTest::addColumn<int>("lcid");
        QTest::addColumn<int>("voices");
        QTest::addColumn<QString>("voice");
        // withSam adds an en-gb voice named MICROSOFT SAM. lcid and voices go to SetLanguage, and
        // voice is the expected CurrentVoice. With voices 0, a 1033 query picks MICROSOFT SAM when
        // it is present.
        QTest::newRow("1033 finds the described voice") << true << 1033 << 0 << u"MICROSOFT SAM"_s;
        QTest::newRow("1033 without it: en-us") << false << 1033 << 0 << u"English (America)"_s;
        // With voices set to 1 the same 1033 query no longer takes MICROSOFT SAM, and it falls
        // back to the en-us voice.
        QTest::newRow("1033 voice 1 absent: en-us") << true << 1033 << 1 << u"English (America)"_s;
        // For 2052 the pinyin voice wins over plain cmn, even though cmn comes first in the list.
        QTest::newRow("2052: pinyin, not cmn") << true << 2052 << 0 << u"Chinese Pinyin"_s;
        QTest::newRow("1041: the language's own") << true << 1041 << 0 << u"Japanese"_s;
        // Both lcid 0 and a language with no installed voice leave the previously chosen voice in
        // place.
        QTest::newRow("no query yet (0): stays") << true << 0 << 0 << u"Japanese"_s;
        QTest::newRow("1036 not installed: stays") << true << 1036 << 0 << u"Japanese"_s;
    }
    void voiceChosenPerLanguage()
    {
        QFETCH(bool, withSam);
        QFETCH(int, lcid);
        QFETCH(int, voices);
        QFETCH(QString, voice);
        QList<TVoiceInfo> list = {{u"English (America)"_s, u"en-us"_s},
                                  {u"Chinese"_s, u"cmn"_s},
                                  {u"Chinese Pinyin"_s, u"cmn-latn-pinyin"_s},
                                  {u"Japanese"_s, u"ja"_s}};
        if (withSam)
            list.append({u"MICROSOFT SAM"_s, u"en-gb"_s});
        TSpeech speech(list);
        speech.SetLanguage(1041, 0);
        QCOMPARE(speech.CurrentVoice(), u"Japanese"_s);
        speech.SetLanguage(lcid, voices);
        QCOMPARE(speech.CurrentVoice(), voice);
    }

    void synthesisesChineseAndEnglish_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << u"cmn-latn-pinyin"_s << u"你好"_s;
        QTest::newRow("english") << u"en-us"_s << u"hello"_s;
    }
    void synthesisesChineseAndEnglish()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        // The voice is looked up among the voices espeak-ng actually has installed, so a missing
        // one fails with a message naming the language.
        const QString voice = VoiceFor(language);
        QVERIFY2(!voice.isEmpty(), qPrintable(u"no espeak-ng voice for "_s + language));
        TPcm pcm;
        QString why;
        // On failure, why holds the reason, which becomes the failure text.
        QVERIFY2(SynthesizeSpeech(voice, text, pcm, &why), qPrintable(why));
        // Samples take 2 bytes each, so size / 2 counts samples. At 22050 Hz the bound below is
        // 22050 / 5 = 4410 samples.
        QVERIFY(pcm.SampleRate >= 8000);
        // At least a fifth of a second of sound, and not silence.
        QVERIFY2(pcm.Samples.size() / 2 > pcm.SampleRate / 5,
                 qPrintable(QString::number(pcm.Samples.size())));
        // An RMS above 300 on the 16-bit scale rules out silence and near-silence.
        QVERIFY2(Rms(pcm) > 300, qPrintable(QString::number(Rms(pcm))));
    }

    void unknownVoiceFails()
    {
        TPcm pcm;
        QString why;
        // An unknown voice must fail, and the reason must name that voice.
        QVERIFY(!SynthesizeSpeech(u"no such voice"_s, u"hello"_s, pcm, &why));
        QVERIFY(why.contains(u"no such voice"_s));
    }

    // A newer request silences the older one: only the latest reaches the
    // output, and nothing plays for an empty selection.
    void latestRequestWins()
    {
        // calls is declared before speech, so it outlives the recording output that speech owns.
        QStringList calls;
        TSpeech speech;
        speech.SetOutput(std::make_unique<TRecordingOutput>(&calls));
        speech.SetLanguage(1033, 0);
        QSignalSpy spy(&speech, &TSpeech::Synthesized);
        // Two requests go out back to back, and only one Synthesized signal is expected.
        speech.Speak(u"This is a rather long sentence that takes a while to say out loud."_s);
        speech.Speak(u"hello"_s);
        QTRY_COMPARE(spy.count(), 1);
        // Waiting a further 300 ms checks that the long sentence never arrives late.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
        const auto pcm = spy.at(0).at(0).value<TPcm>();
        // At most two seconds of sound means this is "hello", not the long sentence.
        QVERIFY(pcm.Samples.size() / 2 < pcm.SampleRate * 2); // "hello", not the sentence
        // Each Speak first stops the output, so two stops come before any play.
        QCOMPARE(calls.mid(0, 2), (QStringList{u"stop"_s, u"stop"_s}));
        QVERIFY(calls.last().startsWith(u"play "_s));

        calls.clear();
        // Whitespace-only text still stops what is playing but synthesises nothing: no play call
        // and no new signal.
        speech.Speak(u"  "_s);
        QTest::qWait(200);
        QCOMPARE(calls, QStringList{u"stop"_s});
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TstSpeech)
#include "tst_speech.moc"
