#pragma once
// Plays synthesised speech on the default sound device through a QAudioSink.
// Without a device nothing is heard and the debug log says why.
#include "uSpeech.h"

#include <QObject>

class QAudioSink;
class QBuffer;

class TAudioSinkOutput : public QObject, public TSpeechOutput
{
    Q_OBJECT
public:
    explicit TAudioSinkOutput(QObject *parent = nullptr);
    ~TAudioSinkOutput() override;
    void Play(const TPcm &pcm) override;
    void Stop() override;

private:
    QAudioSink *FSink = nullptr;
    QBuffer *FBuffer = nullptr;
};
