// Dragging a selected group in the real editor screen: a stage of N props,
// all selected, one of them pressed in the 3D view and the pointer moved.
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/group_drag_bench
//
// GroupDragMove/N: one pointer move of the drag, from the event to the
// window's loop being free again: the live move of all N props and every
// panel, toolbar and view following it (the repaint it asks for is the
// next frame, measured apart). The counter "worst" is the longest move of
// the repetition (ms).
// Frame/N: one repaint of the same open stage, the "one frame" the goals
// speak of.
// Goals: at 2,000 props a move within one frame; linear: 4 times the props
// at most 5 times the time (a quadratic cost gives 16).
#include "bench_report.h"
#include "editor_screen_bench.h"

#include <cmath>

using namespace vellomar;

namespace {

bench::EditorScreenFixture& fixture()
{
    static auto* f = new bench::EditorScreenFixture();
    return *f;
}

void GroupDragMove(benchmark::State& state)
{
    bench::EditorScreenFixture& f = fixture();
    StageEditorScreen* screen = f.openFor(state);
    if (!screen)
        return;
    Stage3DViewport* view = screen->viewport();
    EditorController& controller = f.controller();
    controller.selectAll();
    test::spin(100);
    const auto press = bench::pressPoint(view, controller.state(), f.container.get(propLibraryRepositoryProvider).byId(),
        f.container.get(cameraStateProvider).state());
    if (!press) {
        state.SkipWithError("no prop to press in the view");
        return;
    }
    const QPointF start = press->first;
    bench::sendMouse(view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    qint64 worst = 0;
    for (auto _ : state) {
        // Back and forth over 40 pixels, as a hand does.
        const int phase = step++ % 8;
        const double dx = 10.0 * (phase < 4 ? phase + 1 : 8 - phase);
        const QPointF at = start + QPointF(dx, dx / 2.0);
        QElapsedTimer clock;
        clock.start();
        bench::sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        const qint64 spent = clock.nsecsElapsed();
        worst = std::max(worst, spent);
        state.SetIterationTime(double(spent) / 1e9);
        // The frame it asked for, and anything else pending, before the
        // next move.
        QCoreApplication::processEvents();
    }
    // Released where it began: a click, so the props go back and nothing
    // is recorded; the next repetition starts from the same stage.
    bench::sendMouse(view, QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton);
    bench::sendMouse(view, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    const PropInstance* pressed = nullptr;
    for (const PropInstance& prop : controller.state().document().objects)
        if (prop.id == press->second)
            pressed = &prop;
    if (controller.canUndo() || !pressed)
        state.SkipWithError("the drag was recorded as a move");
    state.counters["worst"] = double(worst) / 1e6;
    controller.clearSelection();
    test::spin(50);
}

void Frame(benchmark::State& state)
{
    fixture().measureFrames(state);
}

} // namespace

BENCHMARK(GroupDragMove)->Arg(500)->Arg(1000)->Arg(2000)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame)->Arg(500)->Arg(1000)->Arg(2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runEditorBenchmarks(argc, argv,
        {bench::Goal::ratio("GroupDragMove/2000", "Frame/2000", 1.0),
            bench::Goal::ratio("GroupDragMove/2000", "GroupDragMove/500", 5.0),
            bench::Goal::ratio("GroupDragMove/1000", "GroupDragMove/500"),
            bench::Goal::limit("GroupDragMove/500", 0.0), bench::Goal::limit("GroupDragMove/2000", 0.0),
            bench::Goal::limit("Frame/2000", 0.0)});
}
