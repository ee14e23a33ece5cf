/*
 * Tests the stage list screen against a real local stage repository in a temporary folder, a
 * scripted test server and a fake sync service, all placed in one provider container. The fixture
 * writes stage files directly with known update days so the list order is known, builds a screen,
 * waits until it stops loading and runs deferred deletions before reading cards or chips.
 * TestRepository wraps the local repository: it counts list readings, can throw on reading or
 * saving, can give rows a server picture address, and can hand out rows in batches and then hold
 * on a Gate. FakeSync counts sync runs and can hold a run on its own Gate until the test opens it.
 * The tests drive the screen through chips, card menus, the new-stage dialog and the router, then
 * compare cards with what the repository lists; a last test checks StageCardColumn heights on
 * their own.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include "core/cache/picture_file_events.h"
#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/theme/app_theme.h"
#include "core/ui/chip.h"
#include "data/api_fixture.h"
#include "data/data_test_support.h"
#include "features/auth/presentation/session_notice.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "core/files/storage_error.h"
#include "features/stages/presentation/bay_chooser.h"
#include "features/editor/presentation/screen/bay_wizard_dialog.h"
#include "features/stages/presentation/new_stage_dialog.h"
#include "features/stages/presentation/stage_card.h"
#include "features/stages/presentation/stage_card_column.h"
#include "features/stages/presentation/stage_list_screen.h"
#include "presentation/picture_support.h"

namespace vellomar {
namespace {

using test::runTask;
using test::waitUntil;

// Opens when the test lets a synchronisation run finish.
class Gate : public QObject {
    Q_OBJECT
public:
    // Sets the flag before emitting, so code that checks opened before awaiting never waits on a
    // gate already opened, whether it reached the gate before or after this call.
    void open()
    {
        opened = true;
        Q_EMIT openedSignal();
    }
    // Never reset: once opened, a gate lets every later wait through at once, so a test opens each
    // gate at most once.
    bool opened = false;
Q_SIGNALS:
    void openedSignal();
};

// Stands in for the sync service so tests can count runs and decide when a run returns; the base
// gets three null dependencies, and the override below does not reach the base's work.
class FakeSync : public StageSyncService {
public:
    FakeSync() : StageSyncService(nullptr, nullptr, nullptr) {}
    QCoro::Task<void> syncAll() override
    {
        // Counted at the start, so a run still held on the gate already counts; tests check one
        // run per screen made.
        ++calls;
        // With hold set and the gate shut, the run suspends until Gate::open emits; once the gate
        // is open, this and every later run return at once.
        if (hold && !gate.opened)
            co_await qCoro(&gate, &Gate::openedSignal);
    }
    // Number of syncAll calls so far, across all screens built on this container.
    int calls = 0;
    // Read only when a run starts, so it must be set before the screen that starts the run is
    // made.
    bool hold = false;
    Gate gate;
};

// Counts the list readings, can fail them, and can give rows a server
// picture address (rows from the local files never have one).
class TestRepository : public StageLocalRepository {
public:
    using StageLocalRepository::StageLocalRepository;
    // Rows given through onRows before the coroutine finishes are how the screen shows cards while
    // a reading is still under way; the vector returned at the end is the reading's final result.
    QCoro::Task<std::vector<StageSummary>> readStages(StageRowsSink onRows, std::stop_token stop) override
    {
        // Incremented before the failure check, so a reading that throws still counts.
        ++readings;
        // Throws before any row is given; the screen turns this into its error state with the
        // message as given.
        if (!failure.isEmpty())
            throw StorageError(failure);
        // In partly mode the server picture addresses in urls are not applied, neither to batches
        // nor to the final rows.
        if (partly) {
            // The rows of the first `partly` files by name, in batches of
            // four that land between each other's rows, then a wait.
            std::vector<StageSummary> all = co_await StageLocalRepository::readStages({}, stop);
            // Ids are random and are also the file names, so this order is unrelated to list
            // order; the screen must place each batch's rows by its own ordering.
            std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.stageId < b.stageId; });
            // Clamps to the number of stages, so a partly larger than the stage count gives every
            // row and no more.
            const std::ptrdiff_t given = std::min<std::ptrdiff_t>(partly, std::ptrdiff_t(all.size()));
            // Batches of at most four, e.g. partly 10 gives rows [0,4), [4,8) and [8,10); no batch
            // is sent when the caller passed no sink.
            for (std::ptrdiff_t at = 0; onRows && at < given; at += 4)
                onRows(std::vector<StageSummary>(all.begin() + at, all.begin() + std::min(at + 4, given)));
            // Holds the reading after the batches, so a test can change files, delete cards or
            // open the editor while the screen is still loading.
            if (!gate.opened)
                co_await qCoro(&gate, &Gate::openedSignal);
            // Reads everything again after the wait, so the final rows reflect files changed while
            // the reading was held, not the batches given before.
            co_return co_await StageLocalRepository::readStages({}, stop);
        }
        // Sets thumbnailUrl only for rows whose id is a key of urls; other rows keep what the base
        // reading gave.
        const auto withUrls = [this](std::vector<StageSummary>& rows) {
            for (StageSummary& row : rows)
                if (urls.contains(row.stageId))
                    row.thumbnailUrl = urls.value(row.stageId);
        };
        // Left empty when the caller gave no sink, so the base reading is asked for batches only
        // when the screen asked for them.
        StageRowsSink sink;
        if (onRows) {
            // Takes each batch by value so the address can be set on it before it is passed on.
            sink = [withUrls, onRows](std::vector<StageSummary> batch) {
                withUrls(batch);
                onRows(std::move(batch));
            };
        }
        // The final rows are a separate vector from the batches, so the addresses are applied to
        // them again below.
        std::vector<StageSummary> rows = co_await StageLocalRepository::readStages(std::move(sink), stop);
        withUrls(rows);
        co_return rows;
    }
    // Throws before the base save runs, so with saveFailure set the stage file on disk is left
    // exactly as it was.
    QCoro::Task<QString> saveStage(StageScene scene) override
    {
        if (!saveFailure.isEmpty())
            throw StorageError(saveFailure);
        co_return co_await StageLocalRepository::saveStage(std::move(scene));
    }
    // Number of readStages calls; tests compare it before and after an action to prove a list
    // reading did or did not happen.
    int readings = 0;
    // When non-empty, every reading throws a StorageError with this text.
    QString failure;
    // When non-empty, every saveStage throws a StorageError with this text.
    QString saveFailure;
    // Stage id to server picture address, applied to rows outside partly mode.
    QMap<QString, QString> urls;
    // Zero turns batching off; above zero, that many rows are given in batches before the reading
    // waits on gate.
    int partly = 0;
    // Separate from FakeSync's gate, so the list reading and the sync run can be released
    // independently.
    Gate gate;
};

// Makes a PNG that is not one flat colour, so a grab of a card can be told apart from a
// placeholder or another picture.
QByteArray pngOf(QColor color, QSize size = QSize(240, 180))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    // The bottom third is painted darker; at the default 240x180 this band starts at y 120 and is
    // 60 pixels high.
    p.fillRect(QRect(0, size.height() * 2 / 3, size.width(), size.height() / 3), color.darker(140));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes to PNG in memory; the bytes are what writeThumbnail or the test server hand over.
    image.save(&buffer, "PNG");
    return bytes;
}

// The ids of the cards shown, and of rows, in order.
std::vector<QString> cardIds(const StageListScreen& screen)
{
    // Card ids in the order the screen lists its cards, for comparing with the rows the screen
    // holds.
    std::vector<QString> ids;
    for (StageCard* card : screen.cards())
        ids.push_back(card->summary().stageId);
    return ids;
}

// Row ids in vector order; compared with cardIds to prove the cards follow screen->stages()
// exactly.
std::vector<QString> rowIds(const std::vector<StageSummary>& rows)
{
    std::vector<QString> ids;
    for (const StageSummary& row : rows)
        ids.push_back(row.stageId);
    return ids;
}

// name is a UTF-8 C string; sport defaults to USPSA and tags to none, so {"a"} is an untagged
// USPSA stage.
struct StageSpec {
    const char* name;
    StageSport sport = StageSport::uspsa;
    std::vector<QString> tags{};
};

// Each test gets a fresh temporary documents folder, provider container, repository, fake sync and
// router, built in SetUp before any screen.
class StageList : public test::ApiFixture {
protected:
    // All providers are overridden before the router starts and before any screen reads the
    // container, so every screen sees the test doubles.
    void SetUp() override
    {
        ApiFixture::SetUp();
        ASSERT_TRUE(documents.isValid());
        // Rooted in the temporary folder, so stage files, thumbnails and pending deletes vanish
        // with the fixture.
        repository = std::make_shared<TestRepository>(documents.path());
        container.overrideWith<StageLocalRepository>(stageLocalRepositoryProvider, repository);
        container.overrideWith<StageSyncService>(stageSyncServiceProvider, sync);
        container.overrideWith(authTokenStorageProvider, storage);
        // Loopback HTTP is allowed so the stage API repository can reach the local test server
        // over plain HTTP.
        PlainHttpOptions plain = PlainHttpClient::defaultOptions();
        plain.allowLoopbackHttp = true;
        container.overrideWith(stageApiRepositoryProvider, std::make_shared<StageApiRepository>(client, plain));
        // Three routes: the list, the editor (a label holding the stage id, so the pushed page's
        // id can be read) and about; each builds its page on demand.
        std::vector<RouteDefinition> routes{
            {QStringLiteral("/stages"), QStringLiteral("stageList"), [](const RouteMatch&) { return new QWidget; },
             nullptr},
            {QStringLiteral("/stages/:stageId/edit"), QStringLiteral("stageEdit"),
             [](const RouteMatch& m) { return new QLabel(m.pathParameter(QStringLiteral("stageId"))); }, nullptr},
            {QStringLiteral("/about"), QStringLiteral("about"), [](const RouteMatch&) { return new QWidget; }, nullptr},
        };
        router = std::make_shared<Router>(routes, nullptr);
        container.overrideWith(appRouterProvider, router);
        // The stack starts with the list route, so depth is 1 and opening the editor or about
        // pushes to depth 2.
        runTask(router->go(QStringLiteral("/stages")));
        // Signs a user up on the test server; the new-stage dialog's default author comes from
        // this session.
        signUpOnServer("ann@example.com", QStringLiteral("Ann"));
    }

    // Writes a stage file directly, updated on day `day` of March 2025, so
    // the list order is known. Gives its id.
    QString putScene(StageScene scene, int day)
    {
        // The id is also the file name, so stageIds below can give it back from the folder
        // listing.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        scene.id = id;
        // createdAt is the same for every stage; only updatedAt orders them.
        scene.createdAt = QStringLiteral("2025-03-01T08:00:00.000Z");
        // Day 7 gives "2025-03-07T12:00:00.000Z"; a higher day is a later change and so lists
        // earlier.
        scene.updatedAt = QStringLiteral("2025-03-%1T12:00:00.000Z").arg(day, 2, 10, QLatin1Char('0'));
        // Writes the encoded scene straight to its file, past saveStage, so saveFailure does not
        // apply and the times stay as set here.
        test::writeRaw(repository->stageFile(id), encodeStageScene(scene));
        return id;
    }

    // Starts from the default scene for the name, then sets only sport and tags from the spec.
    QString put(const StageSpec& spec, int day)
    {
        StageScene scene = defaultScene(QString::fromUtf8(spec.name));
        scene.sport = spec.sport;
        scene.tags = spec.tags;
        return putScene(scene, day);
    }

    // Shows the screen at a fixed size so card layout and grabs are repeatable between runs.
    std::unique_ptr<StageListScreen> makeScreen()
    {
        auto screen = std::make_unique<StageListScreen>(container);
        screen->resize(900, 640);
        screen->show();
        // EXPECT rather than ASSERT, so a screen that never stops loading is still returned and
        // the test goes on to report what it shows.
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        // Runs pending deletions so the first cards() or chips() call sees no card or chip left
        // over from the first build.
        flush();
        return screen;
    }

    // Runs the deletions of replaced chips and cards.
    static void flush()
    {
        // Delivers posted events first, so any deleteLater they cause is queued before the next
        // step.
        QCoreApplication::processEvents();
        // Deferred deletions are run explicitly, because without a running event loop deleteLater
        // objects can stay alive and be found by findChildren.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Card names in shown order, read after a flush so cards replaced by the last change are gone.
    static QStringList names(const StageListScreen& screen)
    {
        flush();
        QStringList out;
        for (StageCard* card : screen.cards())
            out << card->summary().name;
        return out;
    }

    // kind is an object name such as "sportChip" or "tagChip"; findChildren searches the filter
    // bar recursively and keeps child order.
    static std::vector<Chip*> chips(const StageListScreen& screen, const char* kind)
    {
        flush();
        std::vector<Chip*> out;
        for (Chip* chip : screen.filterBar()->findChildren<Chip*>(QString::fromLatin1(kind)))
            out.push_back(chip);
        return out;
    }

    // A checked chip gets a trailing "*", e.g. {"All*", "USPSA"} when All is selected.
    static QStringList chipTexts(const StageListScreen& screen, const char* kind)
    {
        QStringList out;
        for (Chip* chip : chips(screen, kind))
            out << chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString());
        return out;
    }

    // Records a test failure and gives nullptr when no chip of that kind has that text.
    static Chip* chip(const StageListScreen& screen, const char* kind, const QString& text)
    {
        for (Chip* c : chips(screen, kind))
            if (c->text() == text)
                return c;
        ADD_FAILURE() << "no chip " << text.toStdString();
        return nullptr;
    }

    // Polls until a visible T is found, optionally with the given object name; when several match
    // the last one found is kept, and on timeout it gives nullptr, which callers ASSERT.
    template <class T>
    static T* visibleDialog(const QWidget& parent, const char* objectName = nullptr)
    {
        T* found = nullptr;
        // The result of waitUntil is not checked here; found staying null is the failure signal.
        waitUntil([&] {
            for (T* d : parent.findChildren<T*>())
                if (d->isVisible() && (!objectName || d->objectName() == QLatin1String(objectName)))
                    found = d;
            return found != nullptr;
        });
        return found;
    }

    // Gives the first card with the name, or nullptr with a recorded failure; names are unique in
    // most tests, so first is the only one.
    static StageCard* cardNamed(const StageListScreen& screen, const QString& name)
    {
        flush();
        for (StageCard* card : screen.cards())
            if (card->summary().name == name)
                return card;
        ADD_FAILURE() << "no card " << name.toStdString();
        return nullptr;
    }

    // Triggers the menu action directly, as if chosen, without opening the popup; the item is
    // matched by its exact text.
    static void chooseMenu(StageCard* card, const char* item)
    {
        // ASSERT in a void helper only returns from the helper, so the caller goes on and its own
        // checks then fail.
        ASSERT_TRUE(card);
        for (QAction* action : card->menu()->actions())
            if (action->text() == QLatin1String(item)) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << item;
    }

    // Empty when the router has no current match.
    QString routeName() const { return router->currentMatch() ? router->currentMatch()->name : QString(); }

    // Stage ids from the folder listing: each "*.json" file but the pending deletes list, with the
    // ".json" suffix (5 characters) cut, e.g. "abc.json" gives "abc".
    QStringList stageIds() const
    {
        QStringList ids;
        for (const QString& f : QDir(repository->stagesFolder()).entryList({QStringLiteral("*.json")}))
            if (f != QLatin1String("pending_deletes.json"))
                ids << f.chopped(5);
        return ids;
    }

    // Loads through the repository; a missing stage records a failure and gives a default scene so
    // the rest of the test still runs.
    StageScene load(const QString& id) const
    {
        auto scene = runTask(repository->loadStage(id));
        EXPECT_TRUE(scene) << id.toStdString();
        return scene.value_or(StageScene{});
    }

    // Declared before the repository, so the folder exists when SetUp builds the repository on its
    // path.
    QTemporaryDir documents;
    ProviderContainer container;
    std::shared_ptr<TestRepository> repository;
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>();
    std::shared_ptr<Router> router;
    // Declared last, so it is destroyed before the router, repository and container it uses; the
    // many-stages test keeps its screen here.
    std::unique_ptr<StageListScreen> screen_;
};

TEST_F(StageList, NoStagesShowsTheEmptyStateAndBothNewStageButtons)
{
    // With no stage files the screen shows its empty state rather than an empty list.
    auto screen = makeScreen();
    EXPECT_EQ(screen->bodyState(), QStringLiteral("empty"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("emptyText"))->text(), QStringLiteral("No stages yet"));
    auto* inner = screen->findChild<QPushButton*>(QStringLiteral("emptyNewStage"));
    auto* floating = screen->findChild<QPushButton*>(QStringLiteral("newStage"));
    EXPECT_TRUE(inner->isVisible());
    EXPECT_EQ(inner->text(), QStringLiteral("New Stage"));
    EXPECT_TRUE(floating->isVisible());
    EXPECT_EQ(floating->text(), QStringLiteral("New Stage"));
    // With no stages there is nothing to filter, so the filter bar is hidden.
    EXPECT_FALSE(screen->filterBar()->isVisible());
    EXPECT_TRUE(screen->cards().empty());

    // Both buttons start the same flow.
    inner->click();
    // The flow starts with the same dialog and heading whichever button is pressed.
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->heading(), QStringLiteral("New Stage"));
}

TEST_F(StageList, FilterBarOffersThePresentSportsAndTags)
{
    // Each case lists its stages oldest first; put gives them days 1, 2, 3 in that order, so the
    // last is newest.
    const struct {
        const char* label;
        std::vector<StageSpec> stages; // oldest first
        QStringList sportChips;        // "*" marks the selected chip
        QStringList tagChips;
    } cases[] = {
        {"one sport, no tags: no bar", {{"a"}, {"b"}}, {}, {}},
        {"two sports: All selected, newest sport first",
         {{"a", StageSport::uspsa}, {"b", StageSport::idpa}, {"c", StageSport::uspsa}},
         {QStringLiteral("All*"), QStringLiteral("USPSA"), QStringLiteral("IDPA")},
         {}},
        {"tags sorted by character code, letter case counts",
         {{"a", StageSport::ipsc, {QStringLiteral("b")}},
          {"b", StageSport::ipsc, {QStringLiteral("B"), QStringLiteral("b")}},
          {"c", StageSport::ipsc, {QStringLiteral("a")}}},
         {},
         {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}},
        {"both rows",
         {{"a", StageSport::steelChallenge, {QStringLiteral("steel")}}, {"b", StageSport::ipsc}},
         {QStringLiteral("All*"), QStringLiteral("IPSC"), QStringLiteral("Steel Challenge")},
         {QStringLiteral("steel")}},
    };
    // Every case clears local data first and builds a new screen, so chips from one case cannot
    // leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        runTask(repository->deleteAllLocalData());
        // Day counts from 1 per case, so the listed order within a case is the reverse of its
        // stage list.
        int day = 1;
        for (const StageSpec& s : c.stages)
            put(s, day++);
        auto screen = makeScreen();
        EXPECT_EQ(chipTexts(*screen, "sportChip"), c.sportChips);
        EXPECT_EQ(chipTexts(*screen, "tagChip"), c.tagChips);
        // The bar shows when either chip row has chips; a single sport gives no sport row, since
        // there is nothing to choose between.
        EXPECT_EQ(screen->filterBar()->isVisible(), !c.sportChips.isEmpty() || !c.tagChips.isEmpty());
        EXPECT_EQ(int(screen->cards().size()), int(c.stages.size()));
    }
}

TEST_F(StageList, FiltersChooseTheCardsWithoutReadingTheListAgain)
{
    // Days 1 to 4 make D newest; the sport row then orders USPSA (D), IPSC (C), IDPA (B) by each
    // sport's newest stage.
    put({"A", StageSport::uspsa, {QStringLiteral("speed")}}, 1);
    put({"B", StageSport::idpa, {QStringLiteral("steel")}}, 2);
    put({"C", StageSport::ipsc, {QStringLiteral("speed"), QStringLiteral("night")}}, 3);
    put({"D", StageSport::uspsa}, 4);
    auto screen = makeScreen();
    EXPECT_EQ(names(*screen), (QStringList{"D", "C", "B", "A"})) << "newest change first";
    // Every filter step below must be served from the rows already held, so this count may not
    // change.
    const int readings = repository->readings;

    chip(*screen, "sportChip", QStringLiteral("IDPA"))->click();
    EXPECT_EQ(names(*screen), QStringList{"B"});
    EXPECT_EQ(chipTexts(*screen, "sportChip"), (QStringList{"All", "USPSA", "IPSC", "IDPA*"}));
    // Clicking a chosen sport chip again keeps it chosen; sport chips act as one choice, not as
    // toggles.
    chip(*screen, "sportChip", QStringLiteral("IDPA"))->click();
    EXPECT_EQ(chipTexts(*screen, "sportChip"), (QStringList{"All", "USPSA", "IPSC", "IDPA*"})) << "stays chosen";

    // Sport and tag filters combine: IDPA and "speed" share no stage, so the body switches to the
    // no-match state.
    chip(*screen, "tagChip", QStringLiteral("speed"))->click();
    EXPECT_EQ(screen->bodyState(), QStringLiteral("noMatch"));
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("noMatch"))->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("noMatch"))->text(), QStringLiteral("No stages match the filter"));
    EXPECT_TRUE(screen->filterBar()->isVisible()) << "the bar stays to undo the filter";

    // Choosing All drops the sport filter, leaving the tag filter "speed", which C and A carry.
    chip(*screen, "sportChip", QStringLiteral("All"))->click();
    EXPECT_EQ(names(*screen), (QStringList{"C", "A"}));
    // Tag chips widen the match: a stage passes when it carries any checked tag, so steel adds B.
    chip(*screen, "tagChip", QStringLiteral("steel"))->click();
    EXPECT_EQ(names(*screen), (QStringList{"C", "B", "A"})) << "more tags show more stages";
    EXPECT_EQ(chipTexts(*screen, "tagChip"), (QStringList{"night", "speed*", "steel*"}));
    // Unchecking speed leaves steel alone as the filter's tag list.
    chip(*screen, "tagChip", QStringLiteral("speed"))->click();
    EXPECT_EQ(names(*screen), QStringList{"B"});
    EXPECT_EQ(screen->filter().tags, QStringList{"steel"});

    EXPECT_EQ(repository->readings, readings);
}

TEST_F(StageList, AFilterWhoseChipHasGoneStopsFiltering)
{
    // B is the only IDPA stage and the only one tagged y, so deleting it removes both chips the
    // filter uses.
    put({"A", StageSport::uspsa, {QStringLiteral("x")}}, 1);
    put({"B", StageSport::idpa, {QStringLiteral("y")}}, 2);
    put({"C", StageSport::uspsa}, 3);
    auto screen = makeScreen();
    chip(*screen, "sportChip", QStringLiteral("IDPA"))->click();
    chip(*screen, "tagChip", QStringLiteral("y"))->click();
    EXPECT_EQ(names(*screen), QStringList{"B"});

    // The last IDPA stage, and the last one tagged y, is deleted.
    chooseMenu(cardNamed(*screen, QStringLiteral("B")), "Delete");
    // The confirmation is found by its object name among the screen's visible dialogs.
    auto* confirm = visibleDialog<QDialog>(*screen, "deleteStageDialog");
    ASSERT_TRUE(confirm);
    confirm->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    // Waits on the names, since the deletion and the list update finish after the click returns.
    ASSERT_TRUE(waitUntil([&] { return names(*screen) == QStringList({"C", "A"}); }))
        << names(*screen).join(',').toStdString();
    // With its chips gone the filter is reset to the default, rather than leaving a filter no chip
    // can undo.
    EXPECT_EQ(screen->filter(), StageListFilter{});
    // Only USPSA remains, so the sport row disappears, while the remaining tag x keeps its chip.
    EXPECT_TRUE(chipTexts(*screen, "sportChip").isEmpty());
    EXPECT_EQ(chipTexts(*screen, "tagChip"), QStringList{"x"});
}

TEST_F(StageList, CardTextsTable)
{
    // Each case gives row fields and the subtitle stageSubtitle must build from them.
    const struct {
        StageSport sport;
        std::int64_t rounds;
        const char* author;
        std::optional<QString> match;
        std::optional<QString> updatedAt;
        const char* subtitle;
    } cases[] = {
        {StageSport::uspsa, 0, "", std::nullopt, std::nullopt, "USPSA"},
        {StageSport::idpa, 12, "Ann", QStringLiteral("Spring Match"), QStringLiteral("2025-03-07T12:00:00.000Z"),
         "IDPA \u00b7 12 rds \u00b7 Ann \u00b7 Spring Match \u00b7 3/7/2025"},
        {StageSport::steelChallenge, 1, "", std::nullopt, QStringLiteral("not a time"), "Steel Challenge \u00b7 1 rds"},
        {StageSport::ipsc, 0, "Bo", QString(), QStringLiteral("2024-11-23T12:00:00.250125Z"),
         "IPSC \u00b7 Bo \u00b7 11/23/2024"},
    };
    // Parts are joined by a middle dot: zero rounds, an empty author, an absent or empty match and
    // an unreadable time are left out; a time gives month/day/year without leading zeros, also
    // with six fractional digits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle);
        StageSummary row;
        row.sport = c.sport;
        row.roundCount = c.rounds;
        row.authorName = QString::fromUtf8(c.author);
        row.matchName = c.match;
        row.updatedAt = c.updatedAt;
        EXPECT_EQ(stageSubtitle(row).toStdString(), std::string(c.subtitle));
    }

    // On a card: the stage's round count, and its tags in the stage's order.
    StageScene scene = test::sampleScene(QStringLiteral("Plate Rack"), 3);
    scene.tags = {QStringLiteral("steel"), QStringLiteral("classifier")};
    scene.matchName = QStringLiteral("Club Night");
    // Day 7 gives the date part 3/7/2025 in the card's subtitle.
    putScene(scene, 7);
    auto screen = makeScreen();
    StageCard* card = cardNamed(*screen, QStringLiteral("Plate Rack"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("stageName"))->text(), QStringLiteral("Plate Rack"));
    // The round count is the scene's scored hit count, computed here rather than written out.
    EXPECT_EQ(card->subtitle(), QStringLiteral("USPSA \u00b7 %1 rds \u00b7 Dana Whit \u00b7 Club Night \u00b7 3/7/2025")
                                    .arg(scene.scoredHitCount()));
    // Tags keep the stage's own order on a card, unlike the filter bar, which sorts them.
    EXPECT_EQ(card->tagTexts(), (QStringList{"steel", "classifier"}));
}

TEST_F(StageList, CardTextsMenuButtonsAndPlaceholdersStandOutInBothThemesAlsoAfterASwitch)
{
    // Fusion gives the same widget drawing on every platform, so contrast results do not depend on
    // the native style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    StageScene scene = test::sampleScene(QStringLiteral("Tactical Reload"), 4);
    scene.sport = StageSport::idpa;
    putScene(scene, 3);
    put({"Plate Rack Standards", StageSport::steelChallenge}, 1);
    const ColorScheme* light = &AppTheme::light();
    const ColorScheme* dark = &AppTheme::dark();
    // Runs both directions: a list made in light then switched to dark, and one made in dark then
    // switched to light.
    for (const auto& [first, then] : {std::pair{light, dark}, std::pair{dark, light}}) {
        setCurrentColorScheme(*first);
        QApplication::setPalette(first->palette());
        // Made once per direction, then kept through the switch, so cards must follow a palette
        // change they were not built with.
        auto screen = makeScreen();
        // The list made in one theme, then switched to the other as the
        // system's appearance may ask for.
        for (const ColorScheme* scheme : {first, then}) {
            SCOPED_TRACE(scheme->brightness == Brightness::dark ? "dark" : "light");
            setCurrentColorScheme(*scheme);
            QApplication::setPalette(scheme->palette());
            // Lets palette change events reach the cards before they are grabbed.
            test::spin(20);
            // Only the switched state is saved as a picture, for a person to check the switch.
            if (scheme != first) {
                const QString name = scheme == dark ? QStringLiteral("dark") : QStringLiteral("light");
                EXPECT_TRUE(screen->grab().save(test::pictureDir() + QStringLiteral("/screen_stage_list_switched_") +
                                                name + QStringLiteral(".png")));
            }
            ASSERT_EQ(screen->cards().size(), 2u);
            for (StageCard* card : screen->cards()) {
                SCOPED_TRACE(card->summary().name.toStdString());
                const QImage picture = card->grab().toImage();
                // The card's fill colour; text and icons are measured against it.
                const QColor fill = scheme->surfaceContainerLow;
                const auto* subtitle = card->findChild<QLabel*>(QStringLiteral("stageSubtitle"));
                // 4.5 is the contrast ratio asked of body text; the subtitle's text colour must
                // meet it on the card fill.
                EXPECT_GE(test::contrast(subtitle->palette().color(QPalette::WindowText), fill), 4.5);
                const auto* more = card->findChild<QToolButton*>(QStringLiteral("stageCardMenuButton"));
                // Icons and placeholders need 3.0; strongestContrast looks within the widget's
                // geometry on the grabbed card image.
                EXPECT_GE(test::strongestContrast(picture, more->geometry(), fill), 3.0);
                // The thumbnail placeholder is measured against the higher container colour it
                // sits on.
                EXPECT_GE(test::strongestContrast(picture, card->thumbnail()->geometry(),
                                                  scheme->surfaceContainerHigh), 3.0);
            }
        }
    }
    // Light is restored so later tests in this process start from the light scheme.
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
}

TEST_F(StageList, TheSyncRunStartedByTheScreenReloadsTheListWhenItReturns)
{
    // Set before the screen is made, because the screen starts its sync run while loading.
    sync->hold = true;
    put({"First"}, 1);
    auto screen = makeScreen();
    EXPECT_EQ(names(*screen), QStringList{"First"});
    EXPECT_EQ(sync->calls, 1);

    // A stage the run brings in shows once the run returns.
    put({"Pulled"}, 2);
    test::spin(20);
    // Nothing reloads while the run is held, so the new stage does not show yet.
    EXPECT_EQ(names(*screen), QStringList{"First"});
    sync->gate.open();
    // The reload after the run returns shows it first, since day 2 is newer.
    ASSERT_TRUE(waitUntil([&] { return names(*screen) == QStringList({"Pulled", "First"}); }));

    // Coming back from the editor reads the list but starts no run.
    chooseMenu(cardNamed(*screen, QStringLiteral("First")), "Open");
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));
    router->pop();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }));
    EXPECT_EQ(sync->calls, 1);

    // Each new screen runs it once.
    screen.reset();
    auto again = makeScreen();
    EXPECT_EQ(sync->calls, 2);
}

TEST_F(StageList, OpeningACardPushesTheEditorAndReadsTheListOnReturn)
{
    const QString id = put({"Stage 9"}, 1);
    auto screen = makeScreen();
    StageCard* card = cardNamed(*screen, QStringLiteral("Stage 9"));
    ASSERT_TRUE(card);
    // Clicks inside the card away from its menu button, which opens the editor directly.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));
    // The pushed location carries the stage id, and depth 2 shows the editor sits over the list.
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/stages/%1/edit").arg(id));
    EXPECT_EQ(router->depth(), 2);

    // The editor renamed the stage while it was open.
    StageScene scene = load(id);
    // The rename is saved through the repository while the editor is pushed, as the editor would.
    scene.name = QStringLiteral("Stage 9b");
    runTask(repository->saveStage(scene));
    const int readings = repository->readings;
    // The list is not read while the editor covers it, so the card keeps the old name.
    EXPECT_EQ(names(*screen), QStringList{"Stage 9"});
    router->pop();
    // Popping back to the list reads it exactly once, which brings in the new name.
    ASSERT_TRUE(waitUntil([&] { return names(*screen) == QStringList{"Stage 9b"}; }));
    EXPECT_EQ(repository->readings, readings + 1);

    // About is pushed over the list.
    screen->findChild<QWidget*>(QStringLiteral("about"))->setFocus();
    QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("about")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("about"); }));
    // About is pushed over the list, so depth is 2 again after the earlier pop.
    EXPECT_EQ(router->depth(), 2);
}

TEST_F(StageList, NewStageSavesTheStageWithItsBayAndOpensTheEditor)
{
    auto screen = makeScreen();
    const int readings = repository->readings;
    // The floating button; both new-stage buttons start this dialog.
    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->heading(), QStringLiteral("New Stage"));
    // The author field starts with the signed-up session's name.
    EXPECT_EQ(dialog->authorField()->text(), QStringLiteral("Ann"));
    EXPECT_TRUE(dialog->nameField()->text().isEmpty());
    EXPECT_TRUE(dialog->matchField()->text().isEmpty());
    EXPECT_EQ(dialog->sportField()->currentText(), QStringLiteral("USPSA"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Next"));

    // Leading and trailing spaces are trimmed from the saved name, and a match of spaces only is
    // saved as absent.
    dialog->nameField()->setText(QStringLiteral("  Practice 1 "));
    dialog->matchField()->setText(QStringLiteral("  "));
    // Index 1 in the sport box gives IDPA, as the expected scene below shows.
    dialog->sportField()->setCurrentIndex(1);
    // The first confirm only moves to the bay step; the button text changes from Next to Create.
    dialog->confirmButton()->click();
    EXPECT_EQ(dialog->heading(), QStringLiteral("Choose Bay"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Create"));
    // Chooses the bay template by its id; the expected scene builds the bay from the same template
    // at index 1.
    for (BayCard* card : dialog->bayChooser()->cards())
        if (card->bayTemplate().id == QLatin1String("bay-std-15x30"))
            card->click();
    dialog->confirmButton()->click();

    // Creating saves one stage file and pushes the editor on its id.
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));
    const QStringList ids = stageIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/stages/%1/edit").arg(ids[0]));
    const StageScene saved = load(ids[0]);
    StageScene expected = defaultScene(QStringLiteral("Practice 1"));
    expected.sport = StageSport::idpa;
    expected.authorName = QStringLiteral("Ann");
    // Apart from the times and the id, the saved scene is exactly the default for the name plus
    // sport, author and bay.
    expected.bay = bayFromTemplate(bayTemplates()[1]);
    expected.id = saved.id;
    expected.createdAt = saved.createdAt;
    expected.updatedAt = saved.updatedAt;
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.matchName, std::nullopt);
    EXPECT_EQ(saved.remoteId, std::nullopt);
    // Creating a stage does not start a sync run; only the screen's first load did.
    EXPECT_EQ(sync->calls, 1) << "creating a stage starts no run";

    // The list is read again once the editor closes.
    EXPECT_EQ(repository->readings, readings);
    router->pop();
    ASSERT_TRUE(waitUntil([&] { return names(*screen) == QStringList{"Practice 1"}; }));
    // The subtitle starts with sport and author; no rounds show, since the new scene has none.
    EXPECT_TRUE(cardNamed(*screen, QStringLiteral("Practice 1"))->subtitle().startsWith(QStringLiteral("IDPA \u00b7 Ann \u00b7 ")));
}

TEST_F(StageList, CancellingTheNewStageDialogWritesNothing)
{
    auto screen = makeScreen();
    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    // Dismissed on the first step; the dialog is gone, not just hidden.
    dialog->dismissButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));

    // Dismissed on the bay step.
    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    dialog->nameField()->setText(QStringLiteral("Kept?"));
    // Moves to the bay step with a valid name, then rejects; nothing is created on either step.
    dialog->advanceOrSubmit();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));
    // Gives any late save time to happen, so the empty folder below proves none did.
    test::spin(20);
    EXPECT_TRUE(stageIds().isEmpty());
    EXPECT_EQ(router->depth(), 1);
}

TEST_F(StageList, TheDefaultAuthorIsTheSessionsNameWhenTheStageIsCreated)
{
    auto screen = makeScreen();
    // Waits until the session name is known, so the first case starts from a known name.
    auto names = container.read(currentUserNameProvider);
    ASSERT_TRUE(waitUntil([&] { return names->state().hasValue(); }));
    EXPECT_EQ(names->state().requireValue(), QStringLiteral("Ann"));

    // Cases run in order on the same keychain, so each starts from the keychain state the previous
    // one left.
    const struct {
        const char* label;
        std::function<void()> change;
        const char* author;
    } cases[] = {
        // The keychain changed behind the app's back: the fresh value wins.
        {"display name changed", [&] { keychain->values[AuthTokenStorage::displayNameKey] = QStringLiteral("Bea"); },
         "Bea"},
        {"no display name: the address",
         [&] { keychain->values.remove(AuthTokenStorage::displayNameKey); }, "ann@example.com"},
        {"signed out", [&] { keychain->values.clear(); }, ""},
        // Unreadable: the last name known stays better than none.
        {"keychain locked", [&] { keychain->failingReads.insert(AuthTokenStorage::displayNameKey); }, "Ann"},
    };
    // Collects development log lines; only the locked keychain case should log.
    QStringList logged;
    DevLogCapture capture([&](const QString& line) { logged << line; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        logged.clear();
        // The keychain is changed behind the app, then the dialog is opened; the author is read
        // fresh for each dialog.
        c.change();
        screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
        auto* dialog = visibleDialog<NewStageDialog>(*screen);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->authorField()->text(), QString::fromUtf8(c.author));
        // A failed read logs one line and keeps the name known before; other cases log nothing.
        EXPECT_EQ(logged.size(), QString::fromUtf8(c.label) == QLatin1String("keychain locked") ? 1 : 0);
        dialog->reject();
        // Each dialog is fully gone before the next case opens another, so visibleDialog cannot
        // find a stale one.
        ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));
    }
}

TEST_F(StageList, EditInfoRelabelsTheStageAndKeepsEverythingElse)
{
    // A sample scene with a server id and a sync time, so the test can prove Edit info keeps them.
    StageScene scene = test::sampleScene(QStringLiteral("Bay 3"), 2);
    scene.matchName = QStringLiteral("Spring");
    scene.sport = StageSport::ipsc;
    scene.remoteId = QStringLiteral("srv-1");
    scene.syncedAt = QStringLiteral("2025-03-02T12:00:00.000Z");
    const QString id = putScene(scene, 2);
    // Reloaded so the expected scene below holds exactly what the file gives back.
    scene = load(id);
    auto screen = makeScreen();

    // Cancelled: nothing written, the list not read again.
    const QByteArray before = test::readRaw(repository->stageFile(id));
    int readings = repository->readings;
    chooseMenu(cardNamed(*screen, QStringLiteral("Bay 3")), "Edit info");
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    // The same dialog class serves editing, with its own heading, Save button and the stage's
    // present values.
    EXPECT_EQ(dialog->heading(), QStringLiteral("Edit Stage Info"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Bay 3"));
    EXPECT_EQ(dialog->authorField()->text(), QStringLiteral("Dana Whit"));
    EXPECT_EQ(dialog->matchField()->text(), QStringLiteral("Spring"));
    EXPECT_EQ(dialog->sportField()->currentText(), QStringLiteral("IPSC"));
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));
    // Rejecting writes nothing and starts no list reading.
    EXPECT_EQ(test::readRaw(repository->stageFile(id)), before);
    EXPECT_EQ(repository->readings, readings);

    chooseMenu(cardNamed(*screen, QStringLiteral("Bay 3")), "Edit info");
    dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    // Trimmed as on creation; cleared author is saved empty and cleared match absent.
    dialog->nameField()->setText(QStringLiteral(" Bay 3 Revised "));
    dialog->authorField()->clear();
    dialog->matchField()->clear();
    // Index 3 in the sport box gives Steel Challenge, as expected below.
    dialog->sportField()->setCurrentIndex(3);
    dialog->confirmButton()->click();
    // The card takes the new name after the save.
    ASSERT_TRUE(waitUntil([&] { return names(*screen) == QStringList{"Bay 3 Revised"}; }));
    const StageScene saved = load(id);
    StageScene expected = scene;
    expected.name = QStringLiteral("Bay 3 Revised");
    expected.authorName.clear();
    expected.matchName.reset();
    expected.sport = StageSport::steelChallenge;
    // Everything else, including the server id and the sync time, is kept; only updatedAt is taken
    // from what was saved.
    expected.updatedAt = saved.updatedAt;
    EXPECT_EQ(saved, expected);
    // ISO times compare as strings, so a greater updatedAt is a later change, which a sync run
    // would send.
    EXPECT_GT(*saved.updatedAt, *scene.updatedAt) << "the next run sends the change";
    EXPECT_EQ(sync->calls, 1);

    // A stage whose file went while the dialog was open is not written back.
    readings = repository->readings;
    chooseMenu(cardNamed(*screen, QStringLiteral("Bay 3 Revised")), "Edit info");
    dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    // The file is removed while the dialog is open, as another copy of the program might do.
    QFile::remove(repository->stageFile(id));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));
    test::spin(20);
    // Saving the edit does not recreate a stage whose file has gone, and no list reading follows.
    EXPECT_TRUE(stageIds().isEmpty());
    EXPECT_EQ(repository->readings, readings);
}

TEST_F(StageList, DuplicateMakesANewStageWithoutServerIdOrThumbnail)
{
    StageScene scene = test::sampleScene(QStringLiteral("El Presidente"), 3);
    scene.remoteId = QStringLiteral("srv-7");
    scene.syncedAt = QStringLiteral("2025-03-03T12:00:00.000Z");
    scene.brief.procedure = QStringLiteral("Face uprange.");
    const QString id = putScene(scene, 3);
    scene = load(id);
    // The original gets a thumbnail file so the test can check the copy does not inherit it.
    runTask(repository->writeThumbnail(id, pngOf(Qt::darkGreen)));
    auto screen = makeScreen();
    // Thumbnails are read in the background; the original's is kept through
    // the duplicating.
    ASSERT_TRUE(waitUntil([&] { return cardNamed(*screen, QStringLiteral("El Presidente"))->thumbnail()->showsPicture(); }));

    chooseMenu(cardNamed(*screen, QStringLiteral("El Presidente")), "Duplicate");
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->heading(), QStringLiteral("Duplicate Stage"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Duplicate"));
    // The dialog proposes the original's name with " (copy)" added and keeps its author.
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("El Presidente (copy)"));
    EXPECT_EQ(dialog->authorField()->text(), QStringLiteral("Dana Whit"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 2; }));
    // The copy is newest, so it lists first.
    EXPECT_EQ(names(*screen), (QStringList{"El Presidente (copy)", "El Presidente"}));

    QStringList ids = stageIds();
    // Removing the original's id leaves exactly the copy's.
    ids.removeAll(id);
    ASSERT_EQ(ids.size(), 1);
    const StageScene copy = load(ids[0]);
    EXPECT_NE(copy.id, scene.id);
    EXPECT_EQ(copy.remoteId, std::nullopt);
    EXPECT_EQ(copy.syncedAt, std::nullopt);
    // The copy gets its own creation time, an id of its own, and no server id or sync time, so the
    // next sync treats it as a new stage.
    EXPECT_NE(copy.createdAt, scene.createdAt);
    StageScene expected = scene;
    expected.name = QStringLiteral("El Presidente (copy)");
    expected.id = copy.id;
    expected.createdAt = copy.createdAt;
    expected.updatedAt = copy.updatedAt;
    expected.remoteId.reset();
    expected.syncedAt.reset();
    EXPECT_EQ(copy, expected) << "bay, props, brief, tags and settings are copied";
    // No thumbnail file is made for the copy, and its card shows the placeholder.
    EXPECT_FALSE(QFile::exists(repository->thumbnailFile(ids[0])));
    EXPECT_FALSE(cardNamed(*screen, QStringLiteral("El Presidente (copy)"))->thumbnail()->showsPicture());
    EXPECT_TRUE(cardNamed(*screen, QStringLiteral("El Presidente"))->thumbnail()->showsPicture());
}

// Editing the info and duplicating share one road; a save that fails on
// either says which, writes nothing and leaves the list as it was.
TEST_F(StageList, AFailedSaveOfEditedInfoOrOfACopyIsShownAndChangesNothing)
{
    // Raw bytes of the only stage file, to prove neither failed save touched it.
    const QString id = put({"Bay 3"}, 2);
    const QByteArray before = test::readRaw(repository->stageFile(id));
    auto screen = makeScreen();
    // Set after the screen is made, so only the saves in the loop fail.
    repository->saveFailure = QStringLiteral("the disk is full");
    const struct {
        const char* item;
        const char* message;
    } cases[] = {{"Edit info", "Could not save the stage"}, {"Duplicate", "Could not duplicate the stage"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QStringList logged;
        // The capture lives for one case only, so each case's log count starts at zero.
        DevLogCapture capture([&](const QString& line) { logged << line; });
        const int readings = repository->readings;
        chooseMenu(cardNamed(*screen, QStringLiteral("Bay 3")), c.item);
        auto* dialog = visibleDialog<NewStageDialog>(*screen);
        ASSERT_TRUE(dialog);
        dialog->nameField()->setText(QStringLiteral("Renamed"));
        dialog->confirmButton()->click();
        auto* message = visibleDialog<QMessageBox>(*screen, "failureMessage");
        ASSERT_TRUE(message);
        // The message box shows the action's message, a full stop, a blank line and the storage
        // error's text.
        EXPECT_EQ(message->text(), QString::fromUtf8(c.message) + QStringLiteral(".\n\nthe disk is full"));
        ASSERT_EQ(logged.size(), 1);
        // The log line has the app prefix, the action's message, a colon and the same error text.
        EXPECT_EQ(logged[0], QStringLiteral("[Vellomar] ") + QString::fromUtf8(c.message)
                                 + QStringLiteral(": the disk is full"));
        message->close();
        EXPECT_EQ(stageIds(), QStringList{id});
        EXPECT_EQ(test::readRaw(repository->stageFile(id)), before);
        // A failed save starts no list reading, and the card keeps its name.
        EXPECT_EQ(repository->readings, readings);
        EXPECT_EQ(names(*screen), QStringList{"Bay 3"});
    }
}

TEST_F(StageList, DeleteAsksFirstAndQueuesOnlySynchronisedStages)
{
    // A stage with a server id counts as synchronised; the other has none.
    StageScene synced = defaultScene(QStringLiteral("Synced"));
    synced.remoteId = QStringLiteral("srv-a");
    synced.syncedAt = QStringLiteral("2025-03-01T12:00:00.000Z");
    const QString syncedId = putScene(synced, 1);
    const QString localId = put({"Local only"}, 2);
    auto screen = makeScreen();

    // Opens the card menu's Delete and gives the confirmation dialog, or nullptr if none shows.
    auto ask = [&](const char* name) {
        chooseMenu(cardNamed(*screen, QString::fromUtf8(name)), "Delete");
        return visibleDialog<QDialog>(*screen, "deleteStageDialog");
    };
    QDialog* dialog = ask("Synced");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(static_cast<AppDialog*>(dialog)->heading(), QStringLiteral("Delete stage?"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("message"))->text(),
              QStringLiteral("Delete \"Synced\"? This cannot be undone."));
    // Cancel and a plain reject both leave the stage in place.
    dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QDialog*>(QStringLiteral("deleteStageDialog")); }));
    dialog = ask("Synced");
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QDialog*>(QStringLiteral("deleteStageDialog")); }));
    // Gives a late deletion time to happen, so the count below proves none did.
    test::spin(20);
    EXPECT_EQ(stageIds().size(), 2) << "no and no answer keep the stage";

    dialog = ask("Synced");
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return names(*screen) == QStringList{"Local only"}; }));
    EXPECT_EQ(stageIds(), QStringList{localId});
    // Deleting a synchronised stage removes its file and queues its server id for the next sync
    // run.
    EXPECT_EQ(runTask(repository->pendingDeletes()), QStringList{"srv-a"});

    dialog = ask("Local only");
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QLatin1String("empty"); }));
    // A stage never sent to the server has no server id to queue.
    EXPECT_EQ(runTask(repository->pendingDeletes()), QStringList{"srv-a"}) << "a never synchronised stage queues nothing";
    EXPECT_FALSE(QFile::exists(repository->stageFile(syncedId)));
    // Deleting starts no sync run; only the first load did.
    EXPECT_EQ(sync->calls, 1);
}

TEST_F(StageList, FailuresAreShownAndTheNewStageButtonStays)
{
    // Every reading throws, so the screen's first load ends in its error state.
    repository->failure = QStringLiteral("the stages folder cannot be listed");
    auto screen = makeScreen();
    EXPECT_EQ(screen->bodyState(), QStringLiteral("error"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("errorText"))->text(),
              QStringLiteral("Error: the stages folder cannot be listed"));
    // New Stage stays usable when the list cannot be read.
    EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("newStage"))->isVisible());

    // A failed save says so instead of opening an editor for nothing.
    repository->failure.clear();
    QFile::remove(documents.path() + QStringLiteral("/vellomar/stages"));
    QDir(documents.path() + QStringLiteral("/vellomar")).removeRecursively();
    test::writeRaw(documents.path() + QStringLiteral("/vellomar"), "not a folder");
    QStringList logged;
    DevLogCapture capture([&](const QString& line) { logged << line; });
    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    dialog->nameField()->setText(QStringLiteral("Nowhere"));
    // First call leaves the name step, second submits the default bay; the save then fails.
    dialog->advanceOrSubmit();
    dialog->advanceOrSubmit();
    auto* message = visibleDialog<QDialog>(*screen, "failureMessage");
    ASSERT_TRUE(message);
    // The failure message replaces opening the editor, so the router stays at depth 1.
    EXPECT_EQ(router->depth(), 1);
    ASSERT_EQ(logged.size(), 1);
    // One log line with the create message; the rest is the storage error, whose text depends on
    // the platform.
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[Vellomar] Could not create the stage: "))) << logged[0].toStdString();
}

// After a restart the keychain does not give the user id of the session:
// no account's stage is shown, the list says why, and once the keychain can
// be read again the account's stages are back.
TEST_F(StageList, WhileTheKeychainCannotTellTheAccountItsStagesAreHiddenAndTheListSaysWhy)
{
    QString noOnes;
    // Stages of two accounts and one with no owner, all on the same day.
    for (const auto& [name, owner] : {std::pair{"Ann's", std::optional<QString>(QStringLiteral("ann-id"))},
                                      std::pair{"Bob's", std::optional<QString>(QStringLiteral("bob-id"))},
                                      std::pair{"No one's", std::optional<QString>()}}) {
        StageScene scene = defaultScene(QString::fromLatin1(name));
        scene.ownerUserId = owner;
        const QString id = putScene(scene, 3);
        if (!owner)
            noOnes = id;
    }
    // The session is saved for one account, then reading the user id from the keychain is made to
    // fail.
    runTask(storage->save(QStringLiteral("token"), QStringLiteral("refresh"), QStringLiteral("ann-id"),
                          QStringLiteral("ann@example.com")));
    keychain->failingReads.insert(AuthTokenStorage::userIdKey);
    // A new token storage over a new secure store behaves as after a restart, with no user id held
    // in memory.
    auto restarted = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(*registry));
    container.overrideWith(authTokenStorageProvider, restarted);
    // The repository asks the restarted storage for the account at each reading, so clearing the
    // failure later changes what is shown.
    repository->setSignedInAccount([restarted] { return restarted->knownUserId(); });

    auto screen = makeScreen();
    // Without a known account only the ownerless stage is shown.
    EXPECT_EQ(names(*screen), QStringList{QStringLiteral("No one's")});
    EXPECT_EQ(screen->accountNotice(), accountUnknownNotice());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("accountNotice"))->isVisible());
    // Nor is a stage made that no account would own.
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("newStage"))->isEnabled());
    screen.reset();
    // With nothing else to show, the list does not claim there are no stages.
    QFile::remove(repository->stageFile(noOnes));
    screen = makeScreen();
    EXPECT_EQ(screen->bodyState(), QStringLiteral("empty"));
    // The empty text says no stages are shown rather than that there are none.
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("emptyText"))->text(), QStringLiteral("No stages shown"));
    EXPECT_EQ(screen->accountNotice(), accountUnknownNotice());
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("emptyNewStage"))->isEnabled());
    screen.reset();

    // With reads working, the session's account is known: its own stage shows and the other
    // account's stays hidden.
    keychain->failingReads.clear();
    screen = makeScreen();
    EXPECT_EQ(names(*screen), QStringList{QStringLiteral("Ann's")});
    EXPECT_EQ(screen->accountNotice(), QString());
    EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("newStage"))->isEnabled());
}

TEST_F(StageList, ThumbnailsComeFromTheServerAddressOrTheFileElseThePlaceholder)
{
    const QString fromFile = put({"From file"}, 1);
    // A real picture file for one stage; another gets bytes that are not a picture.
    runTask(repository->writeThumbnail(fromFile, pngOf(Qt::darkYellow)));
    const QString broken = put({"Broken file", StageSport::idpa}, 2);
    runTask(repository->writeThumbnail(broken, "not a picture"));
    put({"No picture", StageSport::steelChallenge}, 3);
    const QString remote = put({"From server"}, 4);
    const QString missing = put({"Server without picture"}, 5);
    const std::string base = server.baseUrl();
    // Rows of these two stages carry server addresses through TestRepository's urls; only
    // remote.png is scripted to answer.
    repository->urls.insert(remote, QString::fromStdString(base + "/thumbs/remote.png"));
    repository->urls.insert(missing, QString::fromStdString(base + "/thumbs/missing.png"));
    devserver::ScriptedAnswer picture;
    picture.body = pngOf(Qt::darkCyan).toStdString();
    picture.contentType = "image/png";
    // The cards are built again when the screen's sync run returns, which may
    // be before the first download is done.
    server.script("GET", "/thumbs/remote.png", picture, 3);

    auto screen = makeScreen();
    auto shows = [&](const char* name) { return cardNamed(*screen, QString::fromUtf8(name))->thumbnail()->showsPicture(); };
    // A row with a server address gets its picture from the server.
    ASSERT_TRUE(waitUntil([&] { return shows("From server"); }));
    // The request for the unscripted address must be made; it gives no picture, so the card keeps
    // its placeholder.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("GET", "/thumbs/missing.png").empty(); }));
    test::spin(30);
    EXPECT_FALSE(shows("Server without picture"));
    EXPECT_TRUE(waitUntil([&] { return shows("From file"); }));
    // An unreadable thumbnail file shows the placeholder, as does no file.
    EXPECT_FALSE(shows("Broken file"));
    EXPECT_FALSE(shows("No picture"));
    // The thumbnail has a fixed size whatever the picture's size.
    EXPECT_EQ(cardNamed(*screen, QStringLiteral("From server"))->thumbnail()->size(), QSize(72, 54));

    // A rewritten thumbnail shows its new picture at the next reading.
    auto pictureOf = [&](const char* name) {
        return cardNamed(*screen, QString::fromUtf8(name))->thumbnail()->grab().toImage();
    };
    const QImage before = pictureOf("From file");
    // Lets time pass so the rewritten file has a later change time than the one already read.
    test::spin(20); // a later change time
    runTask(repository->writeThumbnail(fromFile, pngOf(Qt::darkMagenta, QSize(300, 200))));
    // Opening and popping the editor causes a reading, which picks up the rewritten file.
    chooseMenu(cardNamed(*screen, QStringLiteral("From file")), "Open");
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));
    router->pop();
    ASSERT_TRUE(waitUntil([&] { return pictureOf("From file") != before; }));

    // One announced as rewritten shows at once, also where there was none.
    const int readings = repository->readings;
    const QImage placeholder = pictureOf("No picture");
    const QString noPicture = cardNamed(*screen, QStringLiteral("No picture"))->summary().stageId;
    runTask(repository->writeThumbnail(noPicture, pngOf(Qt::darkBlue)));
    // Announcing a replaced file updates the matching card at once, also from placeholder to
    // picture.
    container.get(pictureFileEventsProvider).announceReplaced(repository->thumbnailFile(noPicture));
    EXPECT_TRUE(cardNamed(*screen, QStringLiteral("No picture"))->thumbnail()->showsPicture());
    EXPECT_NE(pictureOf("No picture"), placeholder);
    const QImage magenta = pictureOf("From file");
    runTask(repository->writeThumbnail(fromFile, pngOf(Qt::darkGreen, QSize(300, 200))));
    container.get(pictureFileEventsProvider).announceReplaced(repository->thumbnailFile(fromFile));
    EXPECT_NE(pictureOf("From file"), magenta);
    // Neither announcement caused a list reading.
    EXPECT_EQ(repository->readings, readings);
}

// What a card shows of its row, and the row's own fields.
std::string cardText(StageCard* card)
{
    // The card's shown texts and its row's id and thumbnail path, joined the same way as rowText,
    // so the two can be compared directly.
    const StageSummary& row = card->summary();
    return (QStringList{row.stageId, card->findChild<QLabel*>(QStringLiteral("stageName"))->text(), card->subtitle(),
                card->tagTexts().join(u'|'), row.thumbnailPath.value_or(QString())})
        .join(u';')
        .toStdString();
}

// The row's texts as a card should show them, subtitle built by the same stageSubtitle.
std::string rowText(const StageSummary& row)
{
    return (QStringList{row.stageId, row.name, stageSubtitle(row),
                QStringList(row.tags.begin(), row.tags.end()).join(u'|'), row.thumbnailPath.value_or(QString())})
        .join(u';')
        .toStdString();
}

TEST_F(StageList, ManyStagesShowAsListedAndReadingAgainKeepsTheUnchangedCards)
{
    const StageSport sports[] = {StageSport::uspsa, StageSport::idpa, StageSport::ipsc, StageSport::steelChallenge};
    QStringList ids;
    for (int n = 0; n < 150; ++n) {
        // The second argument varies by n % 4, so scenes differ in content.
        StageScene scene = test::sampleScene(QStringLiteral("Stage %1").arg(n), n % 4);
        scene.sport = sports[n % 4];
        scene.tags = {QStringLiteral("t%1").arg(n % 5)};
        // Every third stage, those with n divisible by 3, has no author.
        scene.authorName = n % 3 ? QStringLiteral("Ann") : QString();
        // Days cycle 1 to 28, so many stages share a day and order among them comes from the
        // listing's own rule.
        ids << putScene(scene, 1 + n % 28);
        // Every tenth stage has its update time removed and so lists after all dated stages.
        if (n % 10 == 0) {
            // No time: listed last.
            StageScene timeless = load(ids.back());
            timeless.updatedAt.reset();
            test::writeRaw(repository->stageFile(ids.back()), encodeStageScene(timeless));
        }
        // Every third stage gets a thumbnail of its own colour; n stays below 256, so the red part
        // is valid.
        if (n % 3 == 0)
            runTask(repository->writeThumbnail(ids.back(), pngOf(QColor(n, 80, 120))));
    }
    // Reads the shown cards after deletions have run, so replaced cards are not counted.
    auto shownTexts = [&] {
        flush();
        std::vector<std::string> out;
        for (StageCard* card : screen_->cards())
            out.push_back(cardText(card));
        return out;
    };
    // The rows as the base repository lists them, optionally filtered; this is the order and text
    // the cards must match.
    auto listedTexts = [&](const std::function<bool(const StageSummary&)>& passes = {}) {
        std::vector<std::string> out;
        for (const StageSummary& row : runTask(repository->StageLocalRepository::listStages()))
            if (!passes || passes(row))
                out.push_back(rowText(row));
        return out;
    };
    screen_ = makeScreen();
    ASSERT_EQ(shownTexts().size(), 150u);
    EXPECT_EQ(shownTexts(), listedTexts()) << "the rows, their order and their texts as the listing gives them";
    // Card pointers by id, to check later which cards were kept and not rebuilt.
    QHash<QString, StageCard*> before;
    for (StageCard* card : screen_->cards())
        before.insert(card->summary().stageId, card);

    // The editor renames one, another goes, one comes, one is now the oldest.
    StageScene renamed = load(ids[7]);
    renamed.name = QStringLiteral("Renamed");
    // Saved through the repository, which gives it the newest change time; it becomes first.
    runTask(repository->saveStage(renamed));
    QFile::remove(repository->stageFile(ids[8]));
    const QString added = put({"Added", StageSport::idpa}, 15);
    StageScene older = load(ids[9]);
    // An earlier month makes this stage older than every dated stage.
    older.updatedAt = QStringLiteral("2025-02-01T12:00:00.000Z");
    test::writeRaw(repository->stageFile(ids[9]), encodeStageScene(older));
    // Opening and popping the editor is what makes the screen read the list again.
    chooseMenu(cardNamed(*screen_, QStringLiteral("Stage 20")), "Open");
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));
    router->pop();
    // isUpToDate makes sure the reading has ended before comparing.
    ASSERT_TRUE(waitUntil([&] { return screen_->isUpToDate() && shownTexts() == listedTexts(); }))
        << "the list as the listing gives it after the changes";
    EXPECT_EQ(screen_->cards().front()->summary().name, QStringLiteral("Renamed"));
    int kept = 0;
    for (StageCard* card : screen_->cards()) {
        const QString id = card->summary().stageId;
        if (id != ids[7] && id != ids[9] && id != added) {
            EXPECT_EQ(before.value(id), card) << "unchanged: the same card";
            ++kept;
        }
    }
    // 150 cards less the renamed, the re-dated and the added one: 147 cards must be the very same
    // objects.
    EXPECT_EQ(kept, 147);

    // Tab goes down the list in its order, each card then its menu button,
    // whatever order the cards were made in; the list is entered at its top.
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    const std::vector<StageCard*> shown = screen_->cards();
    // Starts from the about button, above the list, so the first Tab press enters the list.
    screen_->findChild<QWidget*>(QStringLiteral("about"))->setFocus(Qt::OtherFocusReason);
    QStringList visited, expected;
    // Expected focus order: first card, its menu button, second card, its menu button, third card,
    // its menu button.
    for (int i = 0; i < 3; ++i)
        expected << shown[std::size_t(i)]->summary().name << shown[std::size_t(i)]->summary().name + QStringLiteral(" menu");
    auto focusName = [&] {
        QWidget* focus = QApplication::focusWidget();
        for (StageCard* card : shown) {
            if (focus == card)
                return card->summary().name;
            if (focus == card->menuButton())
                return card->summary().name + QStringLiteral(" menu");
        }
        return focus ? focus->objectName() : QString();
    };
    // Records from the first card onwards, at most 12 presses, until six stops are seen.
    for (int i = 0; i < 12 && visited.size() < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        flush();
        if (qobject_cast<StageCard*>(QApplication::focusWidget()) || !visited.isEmpty())
            visited << focusName();
    }
    EXPECT_EQ(visited, expected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    flush();
    // Backtab from the third menu button goes back to its own card.
    EXPECT_EQ(focusName(), shown[2]->summary().name) << "back from the third menu button to its card";

    // A filter shows the passing cards in the same order.
    chip(*screen_, "sportChip", QStringLiteral("IDPA"))->click();
    // Filtering keeps the listed order of the rows that pass.
    EXPECT_EQ(shownTexts(), listedTexts([](const StageSummary& row) { return row.sport == StageSport::idpa; }));
    chip(*screen_, "tagChip", QStringLiteral("t2"))->click();
    EXPECT_EQ(shownTexts(), listedTexts([](const StageSummary& row) {
        return row.sport == StageSport::idpa && std::find(row.tags.begin(), row.tags.end(), QStringLiteral("t2")) != row.tags.end();
    }));
}

TEST_F(StageList, RowsShowWhileTheyAreReadInListOrder)
{
    // 40 stages named by number, days cycling so order is by the listing's rule.
    for (int n = 0; n < 40; ++n)
        put({QString::number(n).toUtf8().constData()}, 1 + n % 28);
    // 12 rows come in three batches of four, then the reading holds on the gate.
    repository->partly = 12;
    // Built by hand, not with makeScreen, which would wait for loading to end.
    auto screen = std::make_unique<StageListScreen>(container);
    screen->resize(900, 640);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 12u; }));
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->bodyState(), QStringLiteral("list"));
    // The cards follow the rows the screen holds, which the screen keeps in list order.
    EXPECT_EQ(cardIds(*screen), rowIds(screen->stages()));
    // The progress mark shows while the reading is held.
    EXPECT_TRUE(screen->listingProgress()->isVisible()) << "more rows are coming";
    std::vector<StageSummary> shown;
    for (StageCard* card : screen->cards())
        shown.push_back(card->summary());
    // The batches came in id order, yet the shown cards are in list order.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return listedBefore(a, b); }));
    test::spin(50);
    EXPECT_TRUE(screen->grab().save(test::pictureDir() + QStringLiteral("/screen_stage_list_arriving.png")));

    // Releasing the gate lets the full reading finish with all 40 rows.
    repository->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->cards().size(), 40u);
    EXPECT_EQ(cardIds(*screen), rowIds(screen->stages()));
    EXPECT_FALSE(screen->listingProgress()->isVisible());
    test::spin(50);
    EXPECT_TRUE(screen->grab().save(test::pictureDir() + QStringLiteral("/screen_stage_list_full.png")));
}

// While the first reading is still under way: the sync run ends, a card is
// deleted, another copy of the program renames a stage and adds one, and the
// editor is opened from a card and closed again. When all is read the list
// is what the files hold, each stage once.
TEST_F(StageList, ChangesWhileTheListIsReadLoseNoStageAndShowNoneTwice)
{
    std::vector<QString> ids;
    for (int n = 0; n < 30; ++n)
        ids.push_back(put({QStringLiteral("Stage %1").arg(n).toUtf8().constData()}, 1 + n % 28));
    // The sync run is held so it can be released while the list reading is still held.
    sync->hold = true;
    // The reading gives ten rows, then holds.
    repository->partly = 10;
    auto screen = std::make_unique<StageListScreen>(container);
    screen->resize(900, 640);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 10u; }));

    // The run returns during the reading; the screen must not lose or double rows through this.
    sync->gate.open();
    test::spin(20);
    StageCard* doomed = screen->cards().front();
    const QString doomedId = doomed->summary().stageId;
    chooseMenu(doomed, "Delete");
    auto* dialog = visibleDialog<QDialog>(*screen, "deleteStageDialog");
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    // Waits until the file is gone, so the deletion has taken effect before the next change.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(repository->stageFile(doomedId)); }));
    // Renames a stage that is certain not to be the deleted one.
    const QString renamedId = ids[0] == doomedId ? ids[1] : ids[0];
    StageScene renamed = *runTask(repository->loadStage(renamedId));
    renamed.name = QStringLiteral("Renamed elsewhere");
    // Written directly, as another copy of the program would do, without the screen knowing.
    test::writeRaw(repository->stageFile(renamedId), encodeStageScene(renamed));
    const QString added = put({"Added elsewhere"}, 20);
    // The editor is pushed while the reading still holds.
    chooseMenu(screen->cards().back(), "Open");
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));

    // The reading finishes while the editor covers the list; popping then reads again.
    repository->gate.open();
    test::spin(50);
    router->pop();
    const auto listed = [&] {
        std::vector<std::string> out;
        for (const StageSummary& row : runTask(repository->StageLocalRepository::listStages()))
            out.push_back(row.stageId.toStdString() + ' ' + row.name.toStdString());
        return out;
    };
    const auto shown = [&] {
        flush();
        std::vector<std::string> out;
        for (StageCard* card : screen->cards())
            out.push_back(card->summary().stageId.toStdString() + ' ' + card->summary().name.toStdString());
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return screen->isUpToDate() && shown() == listed(); }));
    // 30 stages, one deleted and one added.
    EXPECT_EQ(shown().size(), 30u);
    QStringList names;
    for (StageCard* card : screen->cards())
        names << card->summary().name;
    EXPECT_TRUE(names.contains(QStringLiteral("Renamed elsewhere")));
    EXPECT_TRUE(names.contains(QStringLiteral("Added elsewhere")));
    // No name shows twice.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
    EXPECT_FALSE(screen->listingProgress()->isVisible());
}

TEST_F(StageList, LateResultsChangeNothingOnScreen)
{
    // Gone while the user name is read.
    keychain->deferred = true;
    auto screen = makeScreen();
    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    // The screen goes while the name is read; no dialog may appear afterwards as a top-level
    // widget.
    screen.reset();
    test::spin(50);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<NewStageDialog*>(w));

    // Gone while the dialog is open.
    keychain->deferred = false;
    screen = makeScreen();
    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    dialog->nameField()->setText(QStringLiteral("Late"));
    // The screen goes with its dialog open; nothing is saved and nothing is pushed.
    screen.reset();
    test::spin(50);
    EXPECT_TRUE(stageIds().isEmpty());
    EXPECT_EQ(router->depth(), 1);

    // Gone while the editor is pushed over it.
    put({"Open me"}, 1);
    screen = makeScreen();
    chooseMenu(cardNamed(*screen, QStringLiteral("Open me")), "Open");
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageEdit"); }));
    const int readings = repository->readings;
    // The screen goes while the editor covers it; popping must not start a list reading for the
    // destroyed screen.
    screen.reset();
    router->pop();
    test::spin(50);
    EXPECT_EQ(repository->readings, readings);
}


// A picture like a rendered stage: sky, berm, floor and a few targets.
QByteArray stagePicture(int seed)
{
    // Background layers: sky gradient, a berm band from y 110 to 170, and the floor from 170 down.
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 150);
    sky.setColorAt(0, QColor(150, 190, 230));
    sky.setColorAt(1, QColor(215, 230, 242));
    p.fillRect(QRect(0, 0, 480, 150), sky);
    p.fillRect(QRect(0, 110, 480, 60), QColor(120, 104, 80));
    p.fillRect(QRect(0, 170, 480, 190), QColor(190, 170, 130));
    p.setPen(Qt::NoPen);
    // Four to six targets by seed % 3; seed 1 gives five, the first at x 40 + 53 = 93, y 180 + 29
    // = 209.
    for (int i = 0; i < 4 + seed % 3; ++i) {
        // Positions stay in x 40..439 and y 180..299, inside the floor.
        const int x = 40 + (i * 97 + seed * 53) % 400;
        const int y = 180 + (i * 41 + seed * 29) % 120;
        p.setBrush(QColor(170, 130, 80));
        p.drawRect(x, y, 26, 40);
        p.setBrush(QColor(80, 80, 80));
        p.drawRect(x + 12, y + 40, 3, 14);
    }
    p.setBrush(QColor(230, 230, 230));
    // The seed moves the circle left by 20 pixels per step.
    p.drawEllipse(QPoint(300 - seed * 20, 250), 9, 9);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Saves a picture of the stage list and each of its dialogs (in
// VELLOMAR_PICTURE_DIR, or the working folder) for a person to look at;
// fails when one is blank.
TEST_F(StageList, PicturesOfEachScreenAndDialog)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
    // Pictures go to the folder named by the environment variable, else the working folder.
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    auto save = [&](QWidget& w, const char* name) {
        // Waits for animations to settle before the grab.
        test::spin(260); // animations settle
        flush();
        const QImage image = w.grab().toImage();
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
        // The pixel at (2,2) is taken as the background colour.
        const QRgb background = image.pixel(2, 2);
        int other = 0;
        // Samples every fourth pixel in each direction; more than 100 samples differing from the
        // background count as not blank.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                other += image.pixel(x, y) != background;
        EXPECT_GT(other, 100) << name;
    };

    {
        auto empty = makeScreen();
        save(*empty, "screen_stage_list_empty");
    }
    {
        // Each reading throws, so this screen shows the error state; the failure is cleared before
        // stages are written.
        repository->failure = QStringLiteral("the stages folder cannot be listed");
        auto failed = makeScreen();
        save(*failed, "screen_stage_list_error");
        repository->failure.clear();
    }

    // Five stages covering every sport, with and without author, match, tags and thumbnail, days 1
    // to 5 in table order.
    const struct {
        const char* name;
        StageSport sport;
        int props;
        const char* author;
        const char* match;
        std::vector<QString> tags;
        bool picture;
    } stages[] = {
        {"Plate Rack Standards", StageSport::steelChallenge, 0, "", nullptr, {}, false},
        {"Classifier CM 99-11", StageSport::uspsa, 3, "Dana Whit", "Club Classifier Night", {QStringLiteral("classifier")}, true},
        {"Tactical Reload", StageSport::idpa, 4, "Ann", nullptr, {QStringLiteral("low light"), QStringLiteral("cover")}, false},
        {"Barricade Pair", StageSport::ipsc, 6, "Ann", "Spring Regional", {QStringLiteral("speed")}, true},
        {"Wide Open Field Course", StageSport::uspsa, 8, "Ann", "Spring Regional",
         {QStringLiteral("speed"), QStringLiteral("movement"), QStringLiteral("long")}, true},
    };
    int day = 1;
    for (const auto& s : stages) {
        StageScene scene = test::sampleScene(QString::fromUtf8(s.name), s.props);
        scene.sport = s.sport;
        scene.authorName = QString::fromUtf8(s.author);
        if (s.match)
            scene.matchName = QString::fromUtf8(s.match);
        scene.tags = s.tags;
        const QString id = putScene(scene, day);
        if (s.picture)
            runTask(repository->writeThumbnail(id, stagePicture(day)));
        ++day;
    }
    auto screen = makeScreen();
    save(*screen, "screen_stage_list");
    {
        // The dark theme, as the system's appearance may ask for. (Without a
        // running event loop Qt tells no widget of a palette change, so the
        // screen is made anew.)
        setCurrentColorScheme(AppTheme::dark());
        QApplication::setPalette(AppTheme::dark().palette());
        auto dark = makeScreen();
        save(*dark, "screen_stage_list_dark");
        setCurrentColorScheme(AppTheme::light());
        QApplication::setPalette(AppTheme::light().palette());
    }

    // USPSA and speed leave only one stage; swapping speed for cover (an IDPA tag) matches none.
    chip(*screen, "sportChip", QStringLiteral("USPSA"))->click();
    chip(*screen, "tagChip", QStringLiteral("speed"))->click();
    save(*screen, "screen_stage_list_filtered");
    chip(*screen, "tagChip", QStringLiteral("speed"))->click();
    chip(*screen, "tagChip", QStringLiteral("cover"))->click();
    save(*screen, "screen_stage_list_no_match");
    // Filters are undone before the menu and dialogs are pictured, so the list is full again.
    chip(*screen, "tagChip", QStringLiteral("cover"))->click();
    chip(*screen, "sportChip", QStringLiteral("All"))->click();

    StageCard* card = cardNamed(*screen, QStringLiteral("Barricade Pair"));
    ASSERT_TRUE(card);
    // Popped up near the card's top right, so the menu lies beside the card.
    card->menu()->popup(card->mapToGlobal(QPoint(card->width() - 40, 40)));
    save(*card->menu(), "menu_stage_card");
    card->menu()->hide();

    screen->findChild<QPushButton*>(QStringLiteral("newStage"))->click();
    auto* dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    save(*dialog, "dialog_new_stage_opened");
    // Submitting with no name stays on the first step and shows that the name is required.
    dialog->advanceOrSubmit();
    save(*dialog, "dialog_new_stage_required");
    dialog->nameField()->setText(QStringLiteral("Stage 5 \u2013 Moving Targets"));
    dialog->matchField()->setText(QStringLiteral("Spring Regional"));
    save(*dialog, "dialog_new_stage");
    dialog->advanceOrSubmit();
    save(*dialog, "dialog_new_stage_bay");
    // The custom tab with a width and a depth that are not accepted, to picture the field errors.
    dialog->bayChooser()->setCurrentTab(BayChooser::customTab);
    dialog->bayChooser()->widthField()->setText(QStringLiteral("70"));
    dialog->bayChooser()->depthField()->setText(QStringLiteral("nan"));
    dialog->advanceOrSubmit();
    save(*dialog, "dialog_new_stage_custom_errors");
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));

    chooseMenu(cardNamed(*screen, QStringLiteral("Barricade Pair")), "Edit info");
    dialog = visibleDialog<NewStageDialog>(*screen);
    ASSERT_TRUE(dialog);
    save(*dialog, "dialog_edit_stage_info");
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<NewStageDialog*>(); }));

    chooseMenu(cardNamed(*screen, QStringLiteral("Barricade Pair")), "Delete");
    auto* confirm = visibleDialog<QDialog>(*screen, "deleteStageDialog");
    ASSERT_TRUE(confirm);
    // Rejected after its picture; the stage is kept.
    save(*confirm, "dialog_delete_stage");
    confirm->reject();

    // The bay wizard is made by hand over the list, with one template chosen for the picture.
    BayWizardDialog wizard(screen.get());
    wizard.show();
    for (BayCard* c : wizard.bayChooser()->cards())
        if (c->bayTemplate().id == QLatin1String("bay-indoor-20x30"))
            c->click();
    save(wizard, "dialog_bay_wizard");
}

// Cards come and go in a column of chunks (a full chunk splits in two), and
// a new card may be made where a deleted one was: each is laid out at its
// own height, never at one another card had.
TEST(StageCardColumnTest, EveryCardTakesItsOwnHeightThroughSplitsAndDeletions)
{
    // The container is needed only to build cards; no screen is involved.
    ProviderContainer container;
    QWidget window;
    window.resize(640, 400);
    // The column is given 8 as its first argument and a fixed geometry, so every card's width is
    // known.
    auto* column = new StageCardColumn(8, &window);
    column->setGeometry(0, 0, 600, 400);
    window.show();
    // Makes a card with a unique id and the given number of tags; more tags make a taller card.
    const auto card = [&](int tags) {
        StageSummary row;
        row.stageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        row.name = QStringLiteral("Stage ") + row.stageId.left(4);
        for (int t = 0; t < tags; ++t)
            row.tags.push_back(QStringLiteral("tag number %1").arg(t));
        return new StageCard(row, container, column);
    };
    std::vector<StageCard*> held;
    // 64 short cards, each appended at the end.
    for (int i = 0; i < 64; ++i) {
        held.push_back(card(0));
        column->insert(i, held.back(), true);
    }
    for (int round = 0; round < 8; ++round) {
        // The last card goes; a taller one comes, first in the column.
        StageCard* last = held.back();
        held.pop_back();
        // Taken out of the column before being deleted, so the column no longer lists it.
        column->take(last);
        delete last;
        held.insert(held.begin(), card(30));
        // The new, taller card goes first and may land where a deleted card was.
        column->insert(0, held.front(), true);
        // Lets the column lay out before heights are checked.
        QApplication::processEvents();
        // Every card's height must equal its height for the column's width, so none keeps another
        // card's height.
        for (StageCard* shown : column->cards())
            ASSERT_EQ(shown->height(), shown->heightForWidth(column->width())) << "round " << round;
    }
}

} // namespace
} // namespace vellomar

#include "stage_list_screen_test.moc"
