// Exporting the stage from the real editor screen: "Export stage" on a
// stage of 2,000 props, the format sheet, "Save as JPG", the file handed to
// the share sheet.
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/export_bench
//   QT_SCALE_FACTOR=2 taskset -c 0,1 xvfb-run -a -s "-screen 0 3840x2400x24" ./bench/export_bench
//
// ExportClick/N: the window's longest block from the click to the format
// sheet on screen. Counters: "sheet", the click to the sheet shown (ms);
// "done", the choice to the file shared (ms); "before", "peak" and "after",
// the resident memory (MB) before the first click, at its highest, and once
// the last export is over.
// ChoiceToFile/N/D: the choice to the file shared when the user has looked
// at the sheet for D ms first, as a user does; the picture is drawn
// meanwhile.
// Frame/N: one repaint of the same open stage.
// Goals: blocked at most two frames; afterwards the memory is back where it
// was (printed after the table).
#include "bench_report.h"
#include "editor_screen_bench.h"

#include "core/platform/platform_registry.h"
#include "features/editor/presentation/export/stage_export.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

using namespace vellomar;

namespace {

// The share sheet answers at once.
class SharedAtOnce : public PlatformChannel {
public:
    QCoro::Task<QVariant> invoke(const QString&, const QVariantMap&) override
    {
        ++calls;
        co_return QVariant();
    }
    int calls = 0;
};

// Waits the way the window does, asleep until something happens: a loop
// that spins would take one of the two cores from the picture's threads.
bool untilExported(StageExporter& exporter, int timeoutMs)
{
    QEventLoop loop;
    QObject::connect(&exporter, &StageExporter::runningChanged, &loop, [&loop](bool running) {
        if (!running)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (exporter.isRunning())
        loop.exec();
    return !exporter.isRunning();
}

bench::EditorScreenFixture& fixture()
{
    static auto* f = new bench::EditorScreenFixture();
    return *f;
}

struct Memory {
    double before = 0.0, peak = 0.0, after = 0.0;
};
std::map<int, Memory> memoryOf;

void ExportClick(benchmark::State& state)
{
    bench::EditorScreenFixture& f = fixture();
    const int count = int(state.range(0));
    StageEditorScreen* screen = f.openFor(state);
    if (!screen)
        return;
    auto share = std::make_shared<SharedAtOnce>();
    f.container.get(platformRegistryProvider).registerChannel(channels::shareSheet, share);
    bench::WindowBlocks blocks;
    double toSheet = 0.0, toDone = 0.0;
    Memory memory;
    for (auto _ : state) {
        test::spin(300);
        const double before = bench::residentMegabytes();
        bench::resetPeakMemory();
        blocks.start();
        QElapsedTimer clock;
        clock.start();
        const bool shown = bench::runInLoop([&] { screen->exportStage(); }, [&] {
            return screen->exporter() && screen->exporter()->sheet() && screen->exporter()->sheet()->isVisible();
        });
        toSheet += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(blocks.stop());
        if (!shown) {
            state.SkipWithError("the format sheet did not open within 60 s");
            break;
        }
        const int shared = share->calls;
        clock.restart();
        screen->exporter()->sheet()->choose(ExportFormat::jpg);
        const bool done = untilExported(*screen->exporter(), 60000);
        toDone += double(clock.nsecsElapsed()) / 1e6;
        if (!done || share->calls != shared + 1) {
            state.SkipWithError("the picture was not shared within 60 s");
            break;
        }
        test::spin(500);
        if (memory.before == 0.0)
            memory.before = before;
        memory.peak = std::max(memory.peak, bench::peakMegabytes());
        memory.after = bench::residentMegabytes();
    }
    const double n = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["sheet"] = toSheet / n;
    state.counters["done"] = toDone / n;
    state.counters["before"] = memory.before;
    state.counters["peak"] = memory.peak;
    state.counters["after"] = memory.after;
    // From before the first export of all repetitions to after the last.
    Memory& kept = memoryOf[count];
    if (kept.before == 0.0)
        kept.before = memory.before;
    kept.peak = std::max(kept.peak, memory.peak);
    kept.after = memory.after;
}

void ChoiceToFile(benchmark::State& state)
{
    bench::EditorScreenFixture& f = fixture();
    StageEditorScreen* screen = f.openFor(state);
    if (!screen)
        return;
    auto share = std::make_shared<SharedAtOnce>();
    f.container.get(platformRegistryProvider).registerChannel(channels::shareSheet, share);
    for (auto _ : state) {
        test::spin(300);
        const bool shown = bench::runInLoop([&] { screen->exportStage(); }, [&] {
            return screen->exporter() && screen->exporter()->sheet() && screen->exporter()->sheet()->isVisible();
        });
        if (!shown) {
            state.SkipWithError("the format sheet did not open within 60 s");
            break;
        }
        test::spin(int(state.range(1)));
        const int shared = share->calls;
        QElapsedTimer clock;
        clock.start();
        screen->exporter()->sheet()->choose(ExportFormat::jpg);
        if (!untilExported(*screen->exporter(), 60000) || share->calls != shared + 1) {
            state.SkipWithError("the picture was not shared within 60 s");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        test::spin(500);
    }
}

void Frame(benchmark::State& state)
{
    fixture().measureFrames(state);
}

} // namespace

BENCHMARK(ExportClick)->Arg(2000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ChoiceToFile)->Args({2000, 1000})->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame)->Arg(2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runEditorBenchmarks(argc, argv,
        {bench::Goal::ratio("ExportClick/2000", "Frame/2000", 2.0), bench::Goal::limit("ExportClick/2000", 0.0),
            bench::Goal::limit("Frame/2000", 0.0)},
        [] {
            std::printf("  device pixel ratio %.1f\n", qApp->devicePixelRatio());
            // Memory within 5 % of where it was before the first export.
            for (const auto& [count, m] : memoryOf) {
                std::printf("  memory around ExportClick/%d (MB): before %.0f, peak %.0f, after %.0f  (goal: after "
                            "within 5 %% of before: %s)\n",
                    count, m.before, m.peak, m.after, m.after <= m.before * 1.05 ? "met" : "missed");
            }
        });
}
