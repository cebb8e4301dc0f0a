/*
 * Plays one block of 16-bit mono PCM at a time through a QAudioSink fed from an in-memory buffer.
 * Play stops the previous sound first. Playing to the end, a device error and an open failure all
 * end in Stop, which detaches and releases the sink and buffer.
 */
#include "uAudioOutput.h"

#include "uLog.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

using namespace Qt::StringLiterals;

TAudioSinkOutput::TAudioSinkOutput(QObject *parent) : QObject(parent) {}

TAudioSinkOutput::~TAudioSinkOutput()
{
    Stop();
}

void TAudioSinkOutput::Stop()
{
    if (FSink) {
        FSink->disconnect(this);
        FSink->stop();
        // deleteLater rather than delete, because Stop can run inside the sink's own stateChanged
        // handler.
        FSink->deleteLater();
        FSink = nullptr;
    }
    if (FBuffer) {
        FBuffer->deleteLater();
        FBuffer = nullptr;
    }
}

void TAudioSinkOutput::Play(const TPcm &pcm)
{
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        Log(u"朗读：没有音频输出设备，听不到声音"_s);
        return;
    }
    QAudioFormat format;
    format.setSampleRate(pcm.SampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        Log(u"朗读：音频设备不支持 %1 Hz 单声道 16 位格式"_s.arg(pcm.SampleRate));
        return;
    }
    FBuffer = new QBuffer(this);
    FBuffer->setData(pcm.Samples);
    FBuffer->open(QIODevice::ReadOnly);
    FSink = new QAudioSink(device, format, this);
    connect(FSink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (!FSink)
            return;
        // An underrun only means the buffer ran dry, so it is not treated as an error; the idle
        // state then ends playback.
        if (FSink->error() != QAudio::NoError && FSink->error() != QAudio::UnderrunError) {
            Log(u"朗读：音频设备出错 "_s + QString::number(int(FSink->error())));
            Stop();
        } else if (state == QAudio::IdleState) {
            Stop(); // played to the end
        }
    });
    FSink->start(FBuffer);
    // FSink is checked again because the state handler may already have stopped playback during
    // start.
    if (FSink && FSink->error() == QAudio::OpenError) {
        Log(u"朗读：无法打开音频设备 "_s + device.description());
        Stop();
    }
}
