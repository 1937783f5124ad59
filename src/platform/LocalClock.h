#pragma once

#include <QDateTime>

// The local wall clock, injectable so that tests can place a run at any date and time.
class TLocalClock {
public:
    virtual ~TLocalClock() = default;
    virtual QDateTime Now() const = 0;
};

class TSystemLocalClock final : public TLocalClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

class TFixedLocalClock final : public TLocalClock {
public:
    explicit TFixedLocalClock(QDateTime now) : FNow(std::move(now)) {}
    QDateTime Now() const override { return FNow; }

private:
    QDateTime FNow;
};
