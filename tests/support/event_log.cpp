#include "event_log.h"

QStringList EventLog::Take()
{
    QStringList fresh = events_.mid(taken_);
    taken_ = events_.size();
    return fresh;
}

QStringList EventLog::Matching(const QString &prefix) const
{
    QStringList found;
    for (const QString &event : events_)
        if (event.startsWith(prefix))
            found.append(event);
    return found;
}
