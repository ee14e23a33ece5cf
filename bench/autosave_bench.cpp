// Autosaving while the user types, in the real editor screen: a stage of N
// props, one edit, and the autosave that follows it (writing the stage,
// then the thumbnail at 1.5 times the view), while another thread types
// into a text field of the window every 15 ms.
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/autosave_bench
//
// AutosaveStall/N: the window's longest block from the autosave's timer
// to the thumbnail written (seconds per autosave). Counters: "late", the
// key that arrived latest (ms); "written", the autosave's timer to the
// thumbnail on disk (ms); "resident", the program's resident memory after
// the last autosave (MB).
// Frame/N: one repaint of the same open stage, the "one frame" the goal
// speaks of. Goal: no stall over one frame.
#include "bench_report.h"
#include "editor_screen_bench.h"

#include "core/cache/picture_file_events.h"
#include "features/editor/application/stage_commands.h"

using namespace vellomar;

namespace {

bench::EditorScreenFixture& fixture()
{
    static auto* f = new bench::EditorScreenFixture(true);
    return *f;
}

void AutosaveStall(benchmark::State& state)
{
    bench::EditorScreenFixture& f = fixture();
    StageEditorScreen* screen = f.openFor(state);
    if (!screen)
        return;
    EditorController& controller = f.controller();
    int written = 0;
    QObject context;
    QObject::connect(&f.container.get(pictureFileEventsProvider), &PictureFileEvents::replaced, &context,
        [&](const QString&) { ++written; });
    bench::Typist typist(screen->window());
    bench::WindowBlocks blocks;
    double late = 0.0, toDisk = 0.0;
    int step = 0;
    for (auto _ : state) {
        // One edit makes the document dirty; its autosave is armed.
        const PropInstance& prop = controller.state().document().objects.front();
        const double to = prop.x + (step++ % 2 ? -0.1 : 0.1);
        controller.executeCommand(std::make_shared<MoveObjectCommand>(prop.id, prop.x, prop.y, to, prop.y));
        test::spin(50);
        const int before = written;
        typist.start();
        blocks.start();
        QElapsedTimer clock;
        clock.start();
        const bool done = bench::runInLoop([&] { f.clock->advance(StageAutosave::kDelayMs); },
            [&] { return written > before; });
        toDisk += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(blocks.stop());
        late = std::max(late, typist.stop());
        if (!done) {
            state.SkipWithError("no thumbnail was written within 60 s");
            break;
        }
        // The "Saved" chip goes away before the next edit.
        f.clock->advance(StageAutosave::kSavedShownMs);
        test::spin(50);
    }
    state.counters["late"] = late * 1e3;
    state.counters["resident"] = bench::residentMegabytes();
    state.counters["written"] = toDisk / double(std::max<std::int64_t>(1, state.iterations()));
}

void Frame(benchmark::State& state)
{
    fixture().measureFrames(state);
}

} // namespace

BENCHMARK(AutosaveStall)->Arg(500)->Arg(2000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame)->Arg(500)->Arg(2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runEditorBenchmarks(argc, argv,
        {bench::Goal::ratio("AutosaveStall/500", "Frame/500", 1.0),
            bench::Goal::ratio("AutosaveStall/2000", "Frame/2000", 1.0),
            bench::Goal::limit("AutosaveStall/500", 0.0), bench::Goal::limit("AutosaveStall/2000", 0.0)});
}
