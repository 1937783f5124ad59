#pragma once

// The real program started on the simulated rig in a temporary working directory, with a
// settings file and a rig configuration of the test's own; its relay writes read back from
// the rig's trace.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

class TProgramRun {
public:
    void WriteSettings(const std::string& values)
    {
        std::ofstream(Path("k6.reg").toStdString()) << "Windows Registry Editor Version 5.00\n\n"
                                                       "[HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0]\n"
                                                    << values;
    }

    void WriteRig(const std::string& lines) { std::ofstream(Path("rig.conf").toStdString()) << lines; }

    QString Path(const QString& name) const { return Dir.filePath(name); }

    // Headless unless told otherwise; the window then opens on the offscreen platform.
    void Start(QStringList extra = {}, bool headless = true)
    {
        StartProgram(Program, QStringList{"--simulate=" + Path("rig.conf")} + extra, headless);
    }

    // With the test's settings file and working directory, and a lock folder of its own so
    // that tests run side by side.
    void StartProgram(QProcess& program, QStringList args, bool headless = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(Dir.path());
        args.prepend("--settings=" + Path("k6.reg"));
        if (headless)
            args.prepend("--headless");
        program.start(KADMOR6_PROGRAM, args);
        ASSERT_TRUE(program.waitForStarted());
    }

    int Finish()
    {
        EXPECT_TRUE(Program.waitForFinished(30000));
        Out = QString::fromUtf8(Program.readAllStandardOutput());
        Err = QString::fromUtf8(Program.readAllStandardError());
        return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    }

    struct TWrite {
        int64_t Ms; // since the program started
        QString Word;
    };

    std::vector<TWrite> TimedRelayWrites() const
    {
        QFile trace(Dir.filePath("rig.trace"));
        std::vector<TWrite> writes;
        if (!trace.open(QIODevice::ReadOnly))
            return writes;
        for (const QByteArray& line : trace.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() >= 3 && words[1] == "DIO_WriteAll")
                writes.push_back({words[0].toLongLong(), QString::fromUtf8(words[2])});
        }
        return writes;
    }

    QStringList RelayWrites() const
    {
        QStringList words;
        for (const TWrite& w : TimedRelayWrites())
            words << w.Word;
        return words;
    }

    // Waits until the rig has seen this many relay writes; false if the program ended first.
    bool WaitForWrites(size_t count)
    {
        while (TimedRelayWrites().size() < count)
            if (Program.waitForFinished(50))
                return false;
        return true;
    }

    QTemporaryDir Dir;
    QProcess Program;
    QString Out, Err;
};

class ProgramRunTest : public ::testing::Test, public TProgramRun {};

// One relay closed for the first second of every 2-second cycle, 4 seconds in all.
constexpr const char* OneRelay = "\"ViewCycles\"=dword:00000001\n"
                                 "\"RepeatCycleSecs\"=dword:00000002\n"
                                 "\"CountdownTotalSecs\"=dword:00000004\n"
                                 "\"PSCount\"=dword:00000001\n"
                                 "\"PS1.On\"=dword:00000000\n"
                                 "\"PS1.Off\"=dword:00000001\n";

// PS1 closed from second 0 to 4 and PS2 from 1 to 3 of a 6-second cycle, for a minute.
constexpr const char* TwoRelays = "\"ViewCycles\"=dword:00000001\n"
                                  "\"RepeatCycleSecs\"=dword:00000006\n"
                                  "\"CountdownTotalSecs\"=dword:0000003c\n"
                                  "\"PSCount\"=dword:00000002\n"
                                  "\"PS1.On\"=dword:00000000\n"
                                  "\"PS1.Off\"=dword:00000004\n"
                                  "\"PS2.On\"=dword:00000001\n"
                                  "\"PS2.Off\"=dword:00000003\n";
