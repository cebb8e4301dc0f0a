#pragma once
// Plays a sound resource of an imported dictionary when its link is clicked.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QBuffer;
class QMediaPlayer;

class TDictSound : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // A new sound stops the one playing. Failures (no sound device, a format
    // the media back end lacks) go to the log function.
    void Play(const QByteArray &data, const QString &name);
    std::function<void(const QString &)> Log;

private:
    QMediaPlayer *FPlayer = nullptr;
    QBuffer *FBuffer = nullptr; // the sound playing (owned by the player)
};
