#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// The main() of benchmarks that need widgets or fonts: a QApplication on the offscreen
// platform unless another is asked for.
// A reporter, if given, gets every run instead of the console's.
inline int RunBenchmarksWithQt(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return 0;
}
