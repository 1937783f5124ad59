// A Qt program that does nothing but wake every 15 ms, as a run's tick does: what waking at
// that rate costs on this machine, the floor under bench/cpu-usage's figures.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer tick;
    tick.setInterval(15);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start();
    return app.exec();
}
