#pragma once

#include <QObject>

#include <functional>

// The desktop session's end reaches a Qt program as a Quit event sent to the application
// (the X11 session manager's "die"); this program never quits that way itself. The call
// says whether it takes care of quitting: when it does, the event goes no further, so Qt
// neither closes the windows nor leaves the event loop.
class TSessionEndWatcher : public QObject {
public:
    explicit TSessionEndWatcher(std::function<bool()> onSessionEnd, QObject* parent = nullptr);
    ~TSessionEndWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> FOnSessionEnd;
};
