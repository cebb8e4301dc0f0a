#pragma once
// The failure an engine raises when a reply lacks what it needs or the
// language pair is not offered; the dispatcher's catch-all drops the lookup.
#include <QString>

#include <stdexcept>

class TEngineException : public std::runtime_error
{
public:
    explicit TEngineException(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};
