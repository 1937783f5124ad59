// The session manager's "die" reaches the program as a Quit event sent to the application;
// the form decides whether Qt may go on to close the window and quit.
#include "app/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

TEST(SessionEndTest, TheApplicationsQuitEventAsksTheForm)
{
    for (const bool formQuitsItself : {true, false}) {
        int calls = 0;
        TSessionEndWatcher watcher([&] {
            ++calls;
            return formQuitsItself;
        });
        QEvent quit(QEvent::Quit);
        quit.setAccepted(false);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        EXPECT_EQ(calls, 1);
        QEvent other(QEvent::Quit);
        QObject someObject;
        QCoreApplication::sendEvent(&someObject, &other);
        EXPECT_EQ(calls, 1) << "only the application's own Quit";
    }
}
