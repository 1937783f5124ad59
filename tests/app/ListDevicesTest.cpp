// `kadmor6 --list-devices` on this machine, which has no relay board, USB serial port or
// USBTMC instrument: it says so plainly and exits 0 without a display.
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(ListDevices, NoneFoundIsSaidPlainly)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(env);
    program.start(KADMOR6_PROGRAM, {"--list-devices"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_EQ(out.count("  none found\n"), 3) << out.toStdString();
    EXPECT_TRUE(out.startsWith("USB HID relay boards (16c0:05df):\n")) << out.toStdString();

    QProcess mixed;
    mixed.start(KADMOR6_PROGRAM, {"--list-devices", "--headless"});
    ASSERT_TRUE(mixed.waitForFinished(10000));
    EXPECT_EQ(mixed.exitCode(), 2);
    EXPECT_TRUE(mixed.readAllStandardError().contains("--list-devices takes no other option"));
}

} // namespace
