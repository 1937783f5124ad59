#pragma once

#include "ScriptedFendra.h"
#include "app/MainUnit.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

// A real main window in a temporary working directory, with a relay board at index 0 and
// an A/D board at index 1 on a scripted board library, a manual counter and a fixed
// local clock. The settings file lies in the same directory.
class FormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(Dir.path()));
        Board.AddDevice(0, 0x8014);
        Board.AddDevice(1, 0x8040);
    }

    void TearDown() override
    {
        Form.reset();
        QDir::setCurrent(FOldDir);
    }

    TMainForm& CreateForm()
    {
        Form = std::make_unique<TMainForm>(TMainFormServices{Board, Clock, LocalClock, SettingsFile()});
        return *Form;
    }

    std::filesystem::path SettingsFile() const { return Dir.filePath("settings.reg").toStdString(); }

    void WriteFile(const QString& name, const std::string& contents) const
    {
        std::ofstream(Dir.filePath(name).toStdString(), std::ios::binary) << contents;
    }

    // Runs the correction timer's ticks until it stops itself, as the event loop would.
    void SettleSchedule()
    {
        for (int i = 0; i < 1000 && Form->CorrectDragTime->isActive(); ++i)
            Form->CorrectDragTimeTimer();
    }

    // One run tick after the given time has passed.
    void Tick(double seconds = 0.015)
    {
        Clock.AdvanceSeconds(seconds);
        Form->TestTimeTimer();
    }

    void TickFor(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.015)
            Tick();
    }

    // Recovery's one-second ticks, as the event loop would run them with their observers.
    void Recover(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            QMetaObject::invokeMethod(Form->RecoverTime, "timeout", Qt::DirectConnection);
    }

    // Lets queued calls and due timers run, then the idle repaint, as the event loop does
    // before it waits.
    static void ProcessEvents()
    {
        QCoreApplication::processEvents();
        emit QAbstractEventDispatcher::instance()->aboutToBlock();
        QCoreApplication::processEvents();
    }

    QTemporaryDir Dir;
    TScriptedFendra Board;
    TManualClock Clock;
    TFixedLocalClock LocalClock{QDateTime(QDate(2024, 3, 7), QTime(12, 0, 0))};
    std::unique_ptr<TMainForm> Form;

private:
    QString FOldDir;
};
