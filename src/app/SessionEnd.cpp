/*
 * Filters all events delivered to the application. Only Quit events aimed at the application
 * object itself go to the callback, whose result decides whether the event is stopped.
 */
#include "app/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>

TSessionEndWatcher::TSessionEndWatcher(std::function<bool()> onSessionEnd, QObject* parent)
    : QObject(parent), FOnSessionEnd(std::move(onSessionEnd))
{
    QCoreApplication::instance()->installEventFilter(this);
}

TSessionEndWatcher::~TSessionEndWatcher()
{
    // The application may already be gone when the watcher is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TSessionEndWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        return FOnSessionEnd();
    return false;
}
