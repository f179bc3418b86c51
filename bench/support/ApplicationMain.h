#pragma once

// The entry point of a benchmark program that needs a widget application:
// Qt's offscreen platform unless another one is asked for.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

// (Application: QApplication or a class made from it.)
template <class Application = QApplication> int runBenchmarksWithApplication(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
