/*
 * Plays in-memory sound data through one media player, which is made on first use and fed from a
 * buffer. Empty data and player errors are reported only when Log is set.
 */
#include "uDictSound.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QUrl>

using namespace Qt::StringLiterals;

void TDictSound::Play(const QByteArray &data, const QString &name)
{
    if (data.isEmpty()) {
        if (Log)
            Log(u"dictionary sound "_s + name + u" not found"_s);
        return;
    }
    if (!FPlayer) {
        FPlayer = new QMediaPlayer(this);
        FPlayer->setAudioOutput(new QAudioOutput(FPlayer));
        connect(FPlayer, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &text) {
                    if (Log)
                        Log(u"dictionary sound: "_s + text);
                });
    }
    FPlayer->stop();
    auto *buffer = new QBuffer(FPlayer);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    // The name tells the back end the format.
    FPlayer->setSourceDevice(buffer, QUrl(u"sound:"_s + name));
    // The sound played before is no longer read: its data goes.
    if (FBuffer)
        FBuffer->deleteLater();
    // The old buffer is deleted only later, after the player has been given the new device, so it
    // is not freed while the player may still refer to it.
    FBuffer = buffer;
    FPlayer->play();
}
