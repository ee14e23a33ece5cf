// What the window waits for when the user changes what the editor shows, in
// the composed program: the application's root (with its theme) showing the
// editor screen on a stage of N props, 1280 x 860.
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/editor_actions_bench
//
// Each action is measured as a user meets it, in a fresh process of its own
// (this program started again with `--action=<name>/<props>`): the stage
// opened and drawn, one repaint of it timed ("a frame", the median of 5),
// then the action done twice, as a hand does it (pointer moves 16 ms apart),
// each followed by the window settling. The figure of an iteration is the
// window's longest block (the longest time its event loop did not turn) over
// either doing, in the same process as its frame:
//   BoxSelection      a Shift-drag over empty floor: the press, 12 moves
//                     across most of the view and the release
//   DefaultView       "Bay Opening" in the viewpoints panel, from "Overhead"
//   WindowResize      the window's edge dragged 30 steps of 10 pixels (the
//                     counter "span": the first step to the last frame, ms)
//   ViewpointsPanel   the viewpoints panel opened, then closed (the view
//                     narrows and widens)
//   ThemeSwitch       the system's appearance turned dark, then light
//   GroupDrag         every prop selected, one pressed, 8 moves, released
//                     (one undo step)
//   SelectAll         "Select all props" (the toolbar's, in multi-select
//                     mode) from nothing selected
//   UndoDeleteAll     undo after every prop was deleted
//   Array24           a row of 24 copies from the properties panel
// Goals (printed after the table): at 2,000 props the longest block at most
// 1.5 frames, and from 500 to 10,000 props no worse than linear (20 times
// the props at most 20 times the block). Beside them, the CPU time the
// program spent in the block against a frame's ("cpuFrames"): on a machine
// busy with other work the block and the frame both wait for the cores,
// the CPU times do not.
#include "bench_report.h"
#include "editor_screen_bench.h"

#include "core/theme/system_appearance.h"
#include "features/editor/presentation/panels/array_section.h"
#include "features/editor/presentation/panels/viewpoints_panel.h"
#include "features/editor/presentation/screen/editor_toolbar.h"

#include <QAbstractButton>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace vellomar;

namespace {

constexpr int kHandMs = 16;

// What the window went through while the hand acted (seconds).
struct Doing {
    // The window's longest block, and the CPU time the program spent in it.
    double block = 0.0;
    double blockCpu = 0.0;
    // The first step to the last frame the view drew.
    double lastFrame = 0.0;
};

// The window's longest block while `steps` run one after another `kHandMs`
// apart from the event loop, as a hand gives them, and for `settleMs`
// after the last.
Doing longestBlock(bench::EditorScreenFixture& f, const std::vector<std::function<void()>>& steps, int settleMs)
{
    QElapsedTimer clock;
    qint64 framed = 0;
    QObject context;
    if (Stage3DViewport* view = f.screen->viewport())
        QObject::connect(view, &QOpenGLWidget::frameSwapped, &context, [&] { framed = clock.nsecsElapsed(); });
    std::size_t done = 0;
    bench::WindowBlocks blocks;
    // Each step when it is due, or once the window is free again when the
    // one before held it past that: what the hand gave meanwhile waits, and
    // the window takes it on its next turn, not in the same one.
    std::function<void()> next = [&] {
        if (done == steps.size())
            return;
        const qint64 due = qint64(done) * kHandMs * 1000000;
        const int wait = int(std::max<qint64>(1, (due - clock.nsecsElapsed() + 999999) / 1000000));
        QTimer::singleShot(done == 0 ? 0 : wait, Qt::PreciseTimer, &context, [&] {
            steps[done++]();
            next();
        });
    };
    blocks.start();
    clock.start();
    next();
    test::waitUntil([&] { return done == steps.size(); }, 60000);
    test::spin(settleMs);
    Doing doing;
    doing.block = blocks.stop();
    doing.blockCpu = blocks.longestCpu();
    doing.lastFrame = double(framed) / 1e9;
    // For a profile of the block: perf record -k CLOCK_MONOTONIC, then
    // perf report --time <start>,<end>.
    if (qEnvironmentVariableIsSet("VELLOMAR_BENCH_BLOCK_TIMES"))
        std::fprintf(stderr, "longest block %.6f,%.6f\n", blocks.longestEndedAt() - doing.block, blocks.longestEndedAt());
    return doing;
}

template <typename T = QAbstractButton>
T* named(QWidget& scope, const QString& name)
{
    for (T* widget : scope.findChildren<T*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// The go button of the viewpoints panel's row `label`.
QAbstractButton* goButtonOf(ViewpointsPanel& panel, const QString& label)
{
    for (QWidget* row : panel.findChildren<QWidget*>(QStringLiteral("builtInViewpointRow")))
        if (row->isVisible() && row->property("label").toString() == label)
            return row->findChild<QAbstractButton*>(QStringLiteral("go"));
    return nullptr;
}

// A point of the view where no prop is hit, near its top left corner.
std::optional<QPointF> emptyPoint(bench::EditorScreenFixture& f)
{
    Stage3DViewport* view = f.screen->viewport();
    const EditorState& state = f.controller().state();
    const auto& library = f.container.get(propLibraryRepositoryProvider).byId();
    const CameraState& camera = f.container.get(cameraStateProvider).state();
    for (int y = 20; y < view->height() / 2; y += 10) {
        for (int x = 20; x < view->width() / 2; x += 10) {
            if (!hitTestProps(QPointF(x, y), view->viewSize(), camera, state.document().objects, library))
                return QPointF(x, y);
        }
    }
    return std::nullopt;
}

// One action: what makes it ready (not measured), the hand's steps, how
// long the window is given to settle after them, and what puts the stage
// back for the next doing (not measured). Each throws std::runtime_error
// when the screen does not offer what it needs.
struct Action {
    const char* name;
    std::function<void(bench::EditorScreenFixture&)> prepare;
    std::function<std::vector<std::function<void()>>(bench::EditorScreenFixture&)> steps;
    int settleMs;
    std::function<void(bench::EditorScreenFixture&)> restore;
};

void need(bool held, const char* what)
{
    if (!held)
        throw std::runtime_error(what);
}

QAbstractButton* toolbarButton(bench::EditorScreenFixture& f, const char* name)
{
    QAbstractButton* button = named(*f.screen, QString::fromLatin1(name));
    need(button != nullptr, name);
    return button;
}

void showViewpoints(bench::EditorScreenFixture& f, bool shown)
{
    f.screen->setViewpointsShown(shown);
    test::spin(300);
}

const std::vector<Action>& actions()
{
    static const std::vector<Action> all = {
        {"BoxSelection",
            [](bench::EditorScreenFixture& f) { f.controller().clearSelection(); },
            [](bench::EditorScreenFixture& f) {
                Stage3DViewport* view = f.screen->viewport();
                const std::optional<QPointF> from = emptyPoint(f);
                need(from.has_value(), "no empty floor to start a box on");
                const QPointF to(view->width() - 30.0, view->height() - 30.0);
                std::vector<std::function<void()>> steps;
                steps.push_back([view, at = *from] {
                    bench::sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton,
                        Qt::ShiftModifier);
                });
                for (int i = 1; i <= 12; ++i) {
                    const QPointF at = *from + (to - *from) * (i / 12.0);
                    steps.push_back([view, at] {
                        bench::sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
                    });
                }
                steps.push_back([view, to] {
                    bench::sendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
                        Qt::ShiftModifier);
                });
                return steps;
            },
            400,
            [](bench::EditorScreenFixture& f) {
                need(!f.controller().state().selectedObjectIds.empty(), "the box selected nothing");
                f.controller().clearSelection();
            }},
        {"DefaultView",
            [](bench::EditorScreenFixture& f) {
                showViewpoints(f, true);
                QAbstractButton* overhead = goButtonOf(*f.screen->viewpointsPanel(), QStringLiteral("Overhead"));
                need(overhead != nullptr, "no Overhead row");
                overhead->click();
            },
            [](bench::EditorScreenFixture& f) -> std::vector<std::function<void()>> {
                QAbstractButton* opening = goButtonOf(*f.screen->viewpointsPanel(), QStringLiteral("Bay Opening"));
                need(opening != nullptr, "no Bay Opening row");
                return {[opening] { opening->click(); }};
            },
            400, {}},
        {"WindowResize",
            [](bench::EditorScreenFixture& f) { f.screen->window()->resize(1280, 860); },
            [](bench::EditorScreenFixture& f) {
                QWidget* window = f.screen->window();
                std::vector<std::function<void()>> steps;
                for (int i = 1; i <= 30; ++i)
                    steps.push_back([window, i] { window->resize(1280 + 10 * i, 860); });
                return steps;
            },
            400,
            [](bench::EditorScreenFixture& f) {
                f.screen->window()->resize(1280, 860);
                test::spin(300);
            }},
        {"ViewpointsPanel",
            [](bench::EditorScreenFixture& f) { showViewpoints(f, false); },
            [](bench::EditorScreenFixture& f) -> std::vector<std::function<void()>> {
                QAbstractButton* button = toolbarButton(f, "viewpointsButton");
                // Opened, and closed again once the window has settled.
                std::vector<std::function<void()>> steps{[button] { button->click(); }};
                for (int i = 0; i < 25; ++i)
                    steps.push_back([] {});
                steps.push_back([button] { button->click(); });
                return steps;
            },
            400, {}},
        {"ThemeSwitch",
            {},
            [](bench::EditorScreenFixture& f) -> std::vector<std::function<void()>> {
                SystemAppearance* appearance = &f.root->appearance();
                std::vector<std::function<void()>> steps{[appearance] { appearance->setPrefersDark(true); }};
                for (int i = 0; i < 40; ++i)
                    steps.push_back([] {});
                steps.push_back([appearance] { appearance->setPrefersDark(false); });
                return steps;
            },
            600, {}},
        {"GroupDrag",
            [](bench::EditorScreenFixture& f) {
                f.controller().selectAll();
                test::spin(300);
            },
            [](bench::EditorScreenFixture& f) {
                Stage3DViewport* view = f.screen->viewport();
                const auto press = bench::pressPoint(view, f.controller().state(),
                    f.container.get(propLibraryRepositoryProvider).byId(), f.container.get(cameraStateProvider).state());
                need(press.has_value(), "no prop to press in the view");
                const QPointF start = press->first;
                std::vector<std::function<void()>> steps{[view, start] {
                    bench::sendMouse(view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
                }};
                QPointF at = start;
                for (int i = 1; i <= 8; ++i) {
                    at = start + QPointF(5.0 * i, 2.5 * i);
                    steps.push_back([view, at] {
                        bench::sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
                    });
                }
                steps.push_back([view, at] {
                    bench::sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
                });
                return steps;
            },
            400,
            [](bench::EditorScreenFixture& f) {
                need(f.controller().canUndo(), "the drag recorded nothing");
                f.controller().undo();
                f.controller().clearSelection();
            }},
        {"SelectAll",
            [](bench::EditorScreenFixture& f) {
                // The toolbar offers "Select all props" in multi-select mode.
                f.container.get(selectionModeProvider).setState(true);
                f.controller().clearSelection();
            },
            [](bench::EditorScreenFixture& f) -> std::vector<std::function<void()>> {
                QAbstractButton* button = toolbarButton(f, "selectAllButton");
                return {[button] { button->click(); }};
            },
            400,
            [](bench::EditorScreenFixture& f) {
                need(!f.controller().state().selectedObjectIds.empty(), "nothing was selected");
                f.controller().clearSelection();
                f.container.get(selectionModeProvider).setState(false);
            }},
        {"UndoDeleteAll",
            [](bench::EditorScreenFixture& f) {
                f.controller().selectAll();
                need(f.controller().deleteSelected() > 0, "nothing was deleted");
                test::spin(300);
            },
            [](bench::EditorScreenFixture& f) -> std::vector<std::function<void()>> {
                QAbstractButton* button = toolbarButton(f, "undoButton");
                return {[button] { button->click(); }};
            },
            400,
            [](bench::EditorScreenFixture& f) {
                need(!f.controller().state().document().objects.empty(), "the undo brought nothing back");
            }},
        {"Array24",
            [](bench::EditorScreenFixture& f) {
                const PropInstance& prop = f.controller().state().document().objects.front();
                f.controller().selectObjects(SelectionSet{prop.id});
                test::spin(300);
                auto* section = named<ArraySection>(*f.screen, QStringLiteral("arraySection"));
                need(section != nullptr, "no array section");
                section->setExpanded(true);
                section->setCopies(24);
                test::spin(300);
            },
            [](bench::EditorScreenFixture& f) -> std::vector<std::function<void()>> {
                QAbstractButton* place = named(*f.screen, QStringLiteral("arrayPlace"));
                need(place != nullptr, "no array button");
                return {[place] { place->click(); }};
            },
            400,
            [](bench::EditorScreenFixture& f) {
                need(f.controller().state().selectedObjectIds.size() == 24, "the array did not make 24");
                f.controller().undo();
                f.controller().clearSelection();
            }},
    };
    return all;
}

const Action* actionNamed(const std::string& name)
{
    for (const Action& action : actions())
        if (name == action.name)
            return &action;
    return nullptr;
}

// --- In the fresh process -------------------------------------------------------

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Opens a stage of `props`, times its frame and does `action` twice; prints
// "frame", "block" (the longer doing's) and "span" in ms.
int actionChild(const Action& action, int props)
{
    bench::EditorScreenFixture f(false, bench::Window::appRoot);
    if (!f.open(props) || !test::waitUntil([&] { return f.everyPropDrawn(); }, 60000)) {
        std::fprintf(stderr, "the stage of %d props was not drawn\n", props);
        return 1;
    }
    test::spin(300);
    std::vector<double> frames, frameCpus;
    for (int i = 0; i < 5; ++i) {
        const double cpu = bench::WindowBlocks::processCpuSeconds();
        frames.push_back(f.frameSeconds());
        frameCpus.push_back(bench::WindowBlocks::processCpuSeconds() - cpu);
    }
    Doing worst;
    try {
        for (int doing = 0; doing < 2; ++doing) {
            if (action.prepare)
                action.prepare(f);
            test::spin(300);
            const Doing done = longestBlock(f, action.steps(f), action.settleMs);
            if (done.block > worst.block) {
                worst.block = done.block;
                worst.blockCpu = done.blockCpu;
            }
            worst.lastFrame = std::max(worst.lastFrame, done.lastFrame);
            if (action.restore)
                action.restore(f);
            test::spin(300);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", action.name, e.what());
        return 1;
    }
    std::printf("frame %.3f\nblock %.3f\nspan %.3f\nframeCpu %.3f\nblockCpu %.3f\n", median(frames) * 1e3,
        worst.block * 1e3, worst.lastFrame * 1e3, median(frameCpus) * 1e3, worst.blockCpu * 1e3);
    return 0;
}

std::map<std::string, double> runChild(const std::string& action, int props)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--action=%1/%2").arg(QString::fromStdString(action)).arg(props)});
    std::map<std::string, double> figures;
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2)
            figures[fields[0].toStdString()] = fields[1].toDouble();
    }
    return figures;
}

// --- In the benchmark's process --------------------------------------------------

struct Figures {
    std::vector<double> blocks, frames, ratios, cpuRatios;
};
std::map<std::string, std::map<int, Figures>> measured;

void doAction(benchmark::State& state, const std::string& action)
{
    const int props = int(state.range(0));
    double spans = 0.0;
    for (auto _ : state) {
        const std::map<std::string, double> figures = runChild(action, props);
        if (!figures.count("block")) {
            state.SkipWithError("the action could not be done in a fresh process");
            break;
        }
        state.SetIterationTime(figures.at("block") / 1e3);
        Figures& kept = measured[action][props];
        kept.blocks.push_back(figures.at("block"));
        kept.frames.push_back(figures.at("frame"));
        kept.ratios.push_back(figures.at("block") / figures.at("frame"));
        kept.cpuRatios.push_back(figures.at("blockCpu") / figures.at("frameCpu"));
        spans += figures.at("span");
    }
    const Figures& kept = measured[action][props];
    state.counters["frame"] = median(kept.frames);
    state.counters["frames"] = median(kept.ratios);
    state.counters["cpuFrames"] = median(kept.cpuRatios);
    if (action == "WindowResize")
        state.counters["span"] = spans / double(std::max<std::int64_t>(1, state.iterations()));
}

void printGoals()
{
    std::printf("\nThe window's longest block, medians of the fresh processes:\n");
    for (const auto& [action, bySize] : measured) {
        for (const auto& [props, kept] : bySize) {
            std::printf("  %-16s %6d props: %8.1f ms = %5.2f frames (frame %.1f ms; CPU %.2f frames)", action.c_str(),
                props, median(kept.blocks), median(kept.ratios), median(kept.frames), median(kept.cpuRatios));
            if (props == 2000)
                std::printf("  (goal 1.5: %s)", median(kept.ratios) <= 1.5 ? "met" : "missed");
            std::printf("\n");
        }
        const auto small = bySize.find(500), large = bySize.find(10000);
        if (small != bySize.end() && large != bySize.end()) {
            const double growth = median(large->second.blocks) / median(small->second.blocks);
            std::printf("  %-16s 10,000 / 500 props: %.2f (goal 20, linear: %s)\n", action.c_str(), growth,
                growth <= 20.0 ? "met" : "missed");
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--action=", 9) != 0)
            continue;
        const std::string given(argv[i] + 9);
        const std::size_t slash = given.find('/');
        const Action* action = actionNamed(given.substr(0, slash));
        if (!action || slash == std::string::npos)
            return 2;
        bench::ProgramApplication app(argc, argv);
        return actionChild(*action, std::atoi(given.c_str() + slash + 1));
    }
    for (const Action& action : actions()) {
        benchmark::RegisterBenchmark(action.name, [name = std::string(action.name)](benchmark::State& state) {
            doAction(state, name);
        })->Arg(500)->Arg(2000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return bench::runEditorBenchmarks(argc, argv, {}, printGoals);
}
