/*
 * Checks the library drawer, its prop cards, its tag picker and the data a dragged card carries,
 * against a development server scripted to answer the props catalogue, with the catalogue cache
 * kept in a temporary folder and pictures served by an in-memory fake. The fixture signs up,
 * builds a repository and a catalogue controller over it, and overrides the container's providers
 * before any drawer is built, since each drawer reads them from the container it is given. Each
 * test then builds drawers or cards over that container and compares the shown card ids in order.
 * Fetches are counted from the requests the server recorded. Several tests save pictures of the
 * drawer, the drag tag, the tag picker and the type icons to a folder.
 */
#include <gtest/gtest.h>

#include "data/api_fixture.h"
#include "presentation/picture_support.h"

#include "features/library/data/api_prop_library_repository.h"
#include "features/library/data/library_catalog_controller.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/presentation/library_drawer.h"
#include "features/library/presentation/library_prop_card.h"
#include "features/library/presentation/library_prop_drag.h"
#include "features/library/presentation/library_tag_picker.h"
#include "features/library/presentation/prop_picture.h"

#include "core/theme/app_theme.h"
#include "core/ui/chip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLineF>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::runTask;
using test::waitUntil;
using Json = nlohmann::ordered_json;

// Builds one catalogue record as the server sends it. A scored record gets the prefix "T" and two
// hits; an unscored one gets an empty prefix and zero hits. Every record is 1 by 1 by 5 feet and
// names the sport "uspsa". The asset address is formed from the id, and leaving out tags yields an
// empty array.
Json record(const std::string& id, const std::string& name, const std::string& category, bool scored,
            std::vector<std::string> tags = {})
{
    Json r;
    r["propId"] = id;
    r["name"] = name;
    r["category"] = category;
    r["sports"] = Json::array({"uspsa"});
    r["glbAssetUrl"] = "https://cdn.example.test/" + id + ".glb";
    r["widthFeet"] = 1;
    r["depthFeet"] = 1;
    r["heightFeet"] = 5;
    r["propNumberPrefix"] = scored ? "T" : "";
    r["hitsRequired"] = scored ? 2 : 0;
    r["scored"] = scored;
    r["tags"] = tags;
    return r;
}

// Pictures by address: a path to hand back, or a failed download.
class FakePictures : public RemoteFileCache {
public:
    // The address is recorded before the lookup, so failed downloads count as requests too. An
    // address with no entry in files throws DownloadError, which the picture tests expect to end
    // in the type icon. The second argument is ignored.
    QCoro::Task<QString> getFile(QString url, QString) override
    {
        requested << url;
        const auto it = files.find(url);
        if (it == files.end())
            throw DownloadError("unreachable");
        co_return it->second;
    }
    // Only records the address. The picture test reads this list to see which downloads the card
    // dropped as unusable.
    QCoro::Task<void> forget(QString url, QString) override
    {
        forgotten << url;
        co_return;
    }
    // Maps an address to a local path, which need not exist; the "file gone" case relies on that.
    std::map<QString, QString> files;
    QStringList requested;
    QStringList forgotten;
};

// The drawer over the real catalogue state against the development server,
// its catalogue cache in a temporary folder and pictures from a fake.
class LibraryDrawerTest : public test::ApiFixture {
protected:
    // The base fixture is set up and the account signed up before anything is built on the client.
    // The providers are overridden before serve, so the first catalogue answer is ready before any
    // drawer can ask for it.
    void SetUp() override
    {
        ApiFixture::SetUp();
        signUpOnServer();
        library = std::make_shared<PropLibraryRepository>();
        // Joins the local repository, a store writing under the temporary folder and the API
        // repository on the fixture's client.
        catalog = std::make_shared<LibraryCatalogController>(library,
                                                             std::make_shared<LibraryCatalogStore>(documents.path()),
                                                             std::make_shared<ApiPropLibraryRepository>(client));
        container.overrideWith(propLibraryRepositoryProvider, library);
        container.overrideWith(libraryCatalogProvider, catalog);
        container.overrideWith<RemoteFileCache>(propPictureSourceProvider, pictures);
        serve(catalogue());
    }

    // Seven records whose tags give known counts: "paper", "classic" and "steel" are each on two
    // props, "falling" and "furniture" on one each, and the wall and the vision barrier carry
    // none. The tag tests lean on these counts.
    static Json catalogue()
    {
        return Json::array({
            record("t-paper", "Paper Target", "target", true, {"paper", "classic"}),
            record("t-ns", "Paper No-Shoot", "noShoot", false, {"paper"}),
            record("s-popper", "Popper", "steelPopper", true, {"steel", "classic", "falling"}),
            record("s-ns", "Steel No-Shoot", "steelPlate", false, {"steel"}),
            record("w-8", "Wall 8 ft", "wall", false),
            record("vb", "Vision Barrier", "visionBarrier", false),
            record("chair", "Chair", "stageProp", false, {"furniture"}),
        });
    }

    // times says how many catalogue requests this answer serves; SetUp scripts one.
    void serve(const Json& props, int times = 1)
    {
        ScriptedAnswer a;
        a.body = props.dump();
        server.script("GET", "/api/library/props", a, times);
    }

    // A shown drawer whose first refresh has filled the list.
    std::unique_ptr<LibraryDrawer> shownDrawer()
    {
        // Built without a parent. The size gives the drawer a fixed width for the cards.
        auto drawer = std::make_unique<LibraryDrawer>(container);
        drawer->resize(280, 640);
        drawer->show();
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. If the wait fails, the test carries on with an empty list and
        // fails on its own checks.
        EXPECT_TRUE(waitUntil([&] { return !drawer->cards().empty(); }));
        return drawer;
    }

    // Keeps display order, so comparisons check order as well as membership.
    static std::vector<QString> shownIds(const LibraryDrawer& drawer)
    {
        std::vector<QString> ids;
        for (LibraryPropCard* card : drawer.cards())
            ids.push_back(card->prop().id);
        return ids;
    }

    static std::vector<QString> ids(std::initializer_list<const char*> list)
    {
        std::vector<QString> out;
        for (const char* id : list)
            out.push_back(QString::fromLatin1(id));
        return out;
    }

    // A status 500 with an empty JSON object, used to make one refresh fail.
    static ScriptedAnswer failing()
    {
        ScriptedAnswer a;
        a.status = 500;
        a.body = "{}";
        return a;
    }

    // Counts catalogue fetches from what the server saw, so the count holds whatever the drawer
    // believes.
    size_t downloads() const { return requestsTo("GET", "/api/library/props").size(); }

    // Holds the catalogue store's files. It is declared before the controller, so it outlives it
    // on destruction.
    QTemporaryDir documents;
    ProviderContainer container;
    std::shared_ptr<PropLibraryRepository> library;
    std::shared_ptr<LibraryCatalogController> catalog;
    // Made when the fixture is built, so SetUp can hand it to the container. Tests then fill files
    // and read the recorded lists.
    std::shared_ptr<FakePictures> pictures = std::make_shared<FakePictures>();
};

TEST_F(LibraryDrawerTest, ShowingRefreshesOnceAndListsTheCatalogueInOrder)
{
    auto drawer = std::make_unique<LibraryDrawer>(container);
    // Constructing the drawer alone must not fetch.
    EXPECT_EQ(downloads(), 0u) << "nothing is fetched before the drawer shows";
    drawer->show();
    ASSERT_TRUE(waitUntil([&] { return !drawer->cards().empty(); }));
    EXPECT_EQ(shownIds(*drawer), ids({"t-paper", "t-ns", "s-popper", "s-ns", "w-8", "vb", "chair"}));
    // The catalogue answer arrives at once, so its age reads as just now.
    EXPECT_EQ(drawer->freshnessText(), QStringLiteral("Updated just now"));
    // Built-in props the catalogue does not list are not offered.
    EXPECT_TRUE(library->getPropById(QStringLiteral("uspsa-target-brown")));
    // Hiding and showing the same drawer again, then spinning the event loop, gives any second
    // refresh time to start before the count is taken.
    drawer->hide();
    drawer->show();
    test::spin(50);
    EXPECT_EQ(downloads(), 1u) << "while the drawer stays, no further refresh starts";

    // A new drawer (the editor showed another panel in between) starts
    // afresh and refreshes again; a failing refresh keeps the list.
    drawer->setSearchText(QStringLiteral("pop"));
    // The search set on the old drawer is dropped with it. The failing answer is scripted for the
    // next catalogue request, which the new drawer's show makes.
    drawer.reset();
    server.script("GET", "/api/library/props", failing());
    auto again = std::make_unique<LibraryDrawer>(container);
    EXPECT_TRUE(again->searchText().isEmpty());
    again->show();
    // Waits on the request rather than on the cards. The spin then lets the failed answer be
    // handled before checking that the seven cards stay and no error message replaces them.
    ASSERT_TRUE(waitUntil([&] { return downloads() == 2u; }));
    test::spin(50);
    EXPECT_EQ(shownIds(*again).size(), 7u);
    EXPECT_TRUE(again->bodyMessage().isEmpty());
}

// Each row applies a search and then a type filter on the same drawer. Searching ignores case:
// "NO-SHOOT" finds both no-shoots. The no-shoot type takes the unscored steel plate as well as the
// paper no-shoot. Search text is not trimmed: " wall" with its leading space matches no name,
// while "Wall 8 ft" would match "wall". The last row resets both, bringing back all seven.
TEST_F(LibraryDrawerTest, SearchAndTypeFilterNarrowTheList)
{
    auto drawer = shownDrawer();
    const struct {
        const char* search;
        DrawerFilter filter;
        std::vector<QString> shown;
        const char* message;
    } cases[] = {
        {"", DrawerFilter::targets, ids({"t-paper"}), ""},
        {"", DrawerFilter::noShoot, ids({"t-ns", "s-ns"}), ""},
        {"", DrawerFilter::steel, ids({"s-popper", "s-ns"}), ""},
        {"", DrawerFilter::barrel, {}, "No props"},
        {"NO-SHOOT", DrawerFilter::all, ids({"t-ns", "s-ns"}), ""},
        {"no-shoot", DrawerFilter::steel, ids({"s-ns"}), ""},
        {"zebra", DrawerFilter::all, {}, "No props"},
        {" wall", DrawerFilter::all, {}, "No props"},
        {"", DrawerFilter::all, ids({"t-paper", "t-ns", "s-popper", "s-ns", "w-8", "vb", "chair"}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + " / " + drawerFilterLabel(c.filter).toStdString());
        // Sets the field's text rather than calling setSearchText, so the search is driven through
        // the field itself.
        drawer->searchField()->setText(QString::fromLatin1(c.search));
        drawer->setTypeFilter(c.filter);
        EXPECT_EQ(drawer->searchText(), QString::fromLatin1(c.search)) << "the search text is kept untrimmed";
        // The type menu button shows the label of the chosen filter.
        EXPECT_EQ(drawer->typeMenuButton()->text(), drawerFilterLabel(c.filter));
        EXPECT_EQ(shownIds(*drawer), c.shown);
        EXPECT_EQ(drawer->bodyMessage(), QString::fromLatin1(c.message));
    }
}

// The search field's clear button shows while there is text and clears it,
// and with it the search.
TEST_F(LibraryDrawerTest, TheClearButtonShowsWithTextAndClearsTheSearch)
{
    auto drawer = shownDrawer();
    // The clear action is found by its object name on the search field.
    QAction* clear = drawer->searchField()->findChild<QAction*>(QStringLiteral("clearSearch"));
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isVisible());
    drawer->searchField()->setText(QStringLiteral("pop"));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(shownIds(*drawer), ids({"s-popper"}));
    // Triggering must empty both the field and the drawer's search and hide the action again.
    clear->trigger();
    EXPECT_TRUE(drawer->searchField()->text().isEmpty());
    EXPECT_TRUE(drawer->searchText().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(shownIds(*drawer).size(), 7u);
}

TEST_F(LibraryDrawerTest, ActiveTagsNarrowTheListAndShowAsPills)
{
    auto drawer = shownDrawer();
    // Enabled while the listed props carry tags.
    EXPECT_TRUE(drawer->tagsButton()->isEnabled());
    EXPECT_EQ(drawer->tagsButton()->text(), QStringLiteral("Tags"));

    // Only the popper carries both tags, so active tags combine so that every one must be present.
    // The button text then counts the active tags.
    drawer->setActiveTags({QStringLiteral("steel"), QStringLiteral("classic")});
    EXPECT_EQ(shownIds(*drawer), ids({"s-popper"}));
    EXPECT_EQ(drawer->tagsButton()->text(), QStringLiteral("Tags (2)"));
    const QList<QAbstractButton*> pills = drawer->findChild<QWidget*>(QStringLiteral("tagPills"))
                                              ->findChildren<QAbstractButton*>(QStringLiteral("tagPill"));
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0]->text(), QStringLiteral("classic")) << "pills in ascending order";
    EXPECT_EQ(pills[1]->text(), QStringLiteral("steel"));
    QAbstractButton* clear = drawer->findChild<QAbstractButton*>(QStringLiteral("clearTagPills"));
    ASSERT_TRUE(clear);

    // Removing one pill widens the list; "Clear" removes the rest.
    pills[1]->click();
    ASSERT_TRUE(waitUntil([&] { return drawer->activeTags().size() == 1; }));
    EXPECT_EQ(shownIds(*drawer), ids({"t-paper", "s-popper"}));
    EXPECT_FALSE(drawer->findChild<QAbstractButton*>(QStringLiteral("clearTagPills"))) << "Clear needs two tags";
    drawer->setActiveTags({QStringLiteral("steel"), QStringLiteral("classic")});
    drawer->findChild<QAbstractButton*>(QStringLiteral("clearTagPills"))->click();
    ASSERT_TRUE(waitUntil([&] { return drawer->activeTags().empty(); }));
    EXPECT_EQ(shownIds(*drawer).size(), 7u);

    // No tag among the typed list: the button is disabled.
    drawer->setTypeFilter(DrawerFilter::wall);
    EXPECT_TRUE(drawer->facetCounts().empty());
    EXPECT_FALSE(drawer->tagsButton()->isEnabled());
}

TEST_F(LibraryDrawerTest, TagPickerOffersOnlyTagsThatLeaveProps)
{
    auto drawer = shownDrawer();
    drawer->setActiveTags({QStringLiteral("steel")});
    // Starts the picker's coroutine, waits until the picker is a visible child of the drawer, and
    // lets act work on it. act is expected to close the picker, by reject or Done, before the task
    // is run to its end.
    const auto pick = [&](const std::function<void(LibraryTagPicker&)>& act) {
        QCoro::Task<void> task = drawer->openTagPicker();
        LibraryTagPicker* picker = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (picker = drawer->findChild<LibraryTagPicker*>()) && picker->isVisible(); }));
        if (picker)
            act(*picker);
        runTask(std::move(task));
    };

    pick([&](LibraryTagPicker& picker) {
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Filter by tag"));
        QStringList labels;
        std::vector<bool> enabled;
        for (Chip* chip : picker.chips()) {
            labels << chip->text();
            enabled.push_back(chip->isEnabled());
        }
        // Counts with "steel" active: highest first, then by text.
        EXPECT_EQ(labels, (QStringList{QStringLiteral("steel  2"), QStringLiteral("classic  1"),
                                       QStringLiteral("falling  1"), QStringLiteral("furniture  0"),
                                       QStringLiteral("paper  0")}));
        // Each count is how many listed props would remain with that tag added to the active ones.
        // With "steel" active, only the popper and the steel no-shoot remain. Neither carries
        // "furniture" or "paper", so those chips read 0 and are disabled.
        EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, false}));
        // The active tag starts checked.
        EXPECT_TRUE(picker.chips()[0]->isChecked());
        // Checking "classic" enables the picker's Clear. The reject that follows must leave the
        // drawer's tags as they were.
        picker.chips()[1]->click();
        EXPECT_TRUE(picker.clearButton()->isEnabled());
        // Closing any other way than "Done" changes nothing.
        picker.reject();
    });
    EXPECT_EQ(drawer->activeTags(), std::set<QString>{QStringLiteral("steel")});

    pick([&](LibraryTagPicker& picker) {
        // Chips keep the first opening's order: index 1 is "classic" and index 0 is "steel".
        picker.chips()[1]->click(); // classic
        picker.chips()[0]->click(); // steel off
        EXPECT_EQ(picker.chosen(), std::set<QString>{QStringLiteral("classic")});
        picker.doneButton()->click();
    });
    EXPECT_EQ(drawer->activeTags(), std::set<QString>{QStringLiteral("classic")});
    EXPECT_EQ(shownIds(*drawer), ids({"t-paper", "s-popper"}));

    pick([&](LibraryTagPicker& picker) {
        // Clear unchecks every chip and then disables itself. Done applies the empty choice, so
        // the drawer drops all tags.
        picker.clearButton()->click();
        EXPECT_TRUE(picker.chosen().empty());
        EXPECT_FALSE(picker.clearButton()->isEnabled());
        for (Chip* chip : picker.chips())
            EXPECT_FALSE(chip->isChecked());
        picker.doneButton()->click();
    });
    EXPECT_TRUE(drawer->activeTags().empty());
}

TEST_F(LibraryDrawerTest, BodyAndFreshnessFollowTheCatalogueState)
{
    // The controller's state is set directly, and the drawer follows each change without any
    // request.
    auto drawer = shownDrawer();
    using State = AsyncValue<std::optional<CatalogTime>>;
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());

    // While loading, the refresh button is disabled, the busy indicator shows and no freshness
    // text is given.
    catalog->setState(State::loading());
    EXPECT_TRUE(drawer->isBodyLoading());
    EXPECT_FALSE(drawer->refreshButton()->isEnabled());
    EXPECT_TRUE(drawer->findChild<QWidget*>(QStringLiteral("refreshBusy"))->isVisible());
    EXPECT_TRUE(drawer->freshnessText().isEmpty());

    // An error shows a fixed message, not the error text.
    catalog->setState(State::error(QStringLiteral("broken")));
    EXPECT_EQ(drawer->bodyMessage(), QStringLiteral("Failed to load props"));

    const struct {
        std::chrono::seconds age;
        const char* text;
    } ages[] = {{std::chrono::seconds(90), "Updated just now"},
                {std::chrono::hours(3), "Updated 3h ago"},
                {std::chrono::hours(24 * 45), "Updated last month"}};
    // Worked ages: 90 seconds still reads "just now", 3 hours reads "3h ago" and 45 days reads
    // "last month". The list stays at seven throughout, since state changes alone do not touch the
    // cards.
    for (const auto& a : ages) {
        catalog->setState(State::data(now - a.age));
        EXPECT_EQ(drawer->freshnessText(), QString::fromLatin1(a.text));
    }
    EXPECT_TRUE(drawer->refreshButton()->isEnabled());
    EXPECT_EQ(drawer->refreshButton()->toolTip(), QStringLiteral("Refresh prop library"));
    EXPECT_EQ(shownIds(*drawer).size(), 7u);

    // The button refreshes; its answer replaces the age.
    const std::size_t before = downloads();
    // A click fetches once more, and the new answer's time brings back "just now".
    drawer->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return drawer->freshnessText() == QStringLiteral("Updated just now"); }));
    EXPECT_EQ(downloads(), before + 1);
}

TEST_F(LibraryDrawerTest, BadCataloguePicturesFallBackToTheTypeIcon)
{
    // Holds a real 64 by 48 picture, a file named as a PNG that holds HTML, and a path that is
    // never written.
    QTemporaryDir files;
    const QString good = files.filePath(QStringLiteral("good.png"));
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(good));
    const QString garbage = files.filePath(QStringLiteral("garbage.png"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html>not a picture</html>");
    }
    pictures->files[QStringLiteral("https://cdn.example.test/good.png")] = good;
    pictures->files[QStringLiteral("https://cdn.example.test/garbage.png")] = garbage;
    pictures->files[QStringLiteral("https://cdn.example.test/gone.png")] = files.filePath(QStringLiteral("none.png"));

    const struct {
        const char* name;
        std::optional<QString> asset;
        std::optional<QString> url;
        bool picture;
    } cases[] = {
        {"downloaded picture", std::nullopt, QStringLiteral("https://cdn.example.test/good.png"), true},
        {"not a picture", std::nullopt, QStringLiteral("https://cdn.example.test/garbage.png"), false},
        {"download fails", std::nullopt, QStringLiteral("https://cdn.example.test/unreachable.png"), false},
        {"file gone", std::nullopt, QStringLiteral("https://cdn.example.test/gone.png"), false},
        {"missing built-in picture", QStringLiteral("assets/thumbnails/none.png"), std::nullopt, false},
        {"no picture at all", std::nullopt, std::nullopt, false},
    };
    // Each card is a wall, so a failed picture falls back to the wall's icon.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryProp prop;
        prop.id = QStringLiteral("p");
        prop.name = QStringLiteral("Prop");
        prop.category = PropCategory::wall;
        prop.thumbnailAssetPath = c.asset;
        prop.thumbnailUrl = c.url;
        LibraryPropCard card(container, prop);
        card.show();
        // Waits until the card stops loading, whichever way the picture ends.
        ASSERT_TRUE(waitUntil([&] { return !card.picture()->isLoading(); }));
        EXPECT_EQ(card.picture()->showsPicture(), c.picture);
        const QImage shown = card.picture()->render(LibraryPropCard::kPictureSide, 1.0).toImage();
        if (c.picture) {
            // A point inside the square shows the downloaded picture's fill.
            EXPECT_EQ(QColor(shown.pixel(18, 18)), QColor(Qt::darkGreen));
        } else {
            // The icon is drawn over the square's fill.
            QSet<QRgb> colours;
            // Without a picture, the area from 6 to 29 on both axes must hold more than two
            // colours, which tells an icon drawn over the fill from a plain square.
            for (int y = 6; y < 30; ++y)
                for (int x = 6; x < 30; ++x)
                    colours.insert(shown.pixel(x, y));
            EXPECT_GT(colours.size(), 2);
        }
    }
    // What came but is no picture is dropped, so the next card fetches it anew.
    EXPECT_EQ(pictures->forgotten, (QStringList{QStringLiteral("https://cdn.example.test/garbage.png"),
                                                QStringLiteral("https://cdn.example.test/gone.png")}));
    // A card made again (the list is rebuilt at every change) shows a
    // downloaded picture at once, without asking for it again.
    const qsizetype asked = pictures->requested.size();
    // Built without show and checked at once: the good address is already known from the first
    // case, so the card shows it with no loading and no new request.
    LibraryProp again;
    again.id = QStringLiteral("again");
    again.thumbnailUrl = QStringLiteral("https://cdn.example.test/good.png");
    LibraryPropCard card(container, again);
    EXPECT_TRUE(card.picture()->showsPicture());
    EXPECT_FALSE(card.picture()->isLoading());
    EXPECT_EQ(pictures->requested.size(), asked);
}

TEST_F(LibraryDrawerTest, CardsCarryTheirPropAndForeignDragDataIsRefused)
{
    auto drawer = shownDrawer();
    // Index 2 is the popper by catalogue order.
    LibraryPropCard* card = drawer->cards().at(2);
    ASSERT_EQ(card->prop().id, QStringLiteral("s-popper"));
    std::unique_ptr<QMimeData> data(card->dragData());
    const std::optional<LibraryProp> carried = libraryPropFromMimeData(data.get());
    ASSERT_TRUE(carried);
    // The drag data round-trips to the same prop the repository holds.
    EXPECT_EQ(*carried, *library->getPropById(QStringLiteral("s-popper")));

    const QPixmap tag = card->dragTag();
    EXPECT_FALSE(tag.isNull());
    // The tag's height in logical pixels is at least the tag picture's side.
    EXPECT_GE(tag.height() / tag.devicePixelRatio(), LibraryPropCard::kTagPictureSide);

    // Refused in turn: plain text, truncated JSON under the right type, a JSON array instead of an
    // object, and a null pointer.
    QMimeData text;
    text.setText(QStringLiteral("s-popper"));
    QMimeData broken;
    broken.setData(kLibraryPropMimeType, "{\"id\": 3");
    QMimeData wrongShape;
    wrongShape.setData(kLibraryPropMimeType, "[]");
    for (const QMimeData* foreign : {&text, &broken, &wrongShape})
        EXPECT_FALSE(libraryPropFromMimeData(foreign));
    EXPECT_FALSE(libraryPropFromMimeData(nullptr));
}

// The theme changes while the drawer shows (the system turned dark): the
// names and type labels of the cards already listed follow it.
TEST_F(LibraryDrawerTest, CardTextsFollowAThemeChange)
{
    auto drawer = shownDrawer();
    // Sets the scheme and the application palette, then sends the palette change to every widget
    // by hand, as the comment inside explains.
    const auto useScheme = [](const ColorScheme& scheme) {
        setCurrentColorScheme(scheme);
        QApplication::setPalette(scheme.palette());
        // What a running application then tells every widget (without an
        // event loop under way Qt tells none).
        QEvent changed(QEvent::ApplicationPaletteChange);
        for (QWidget* widget : QApplication::allWidgets())
            QApplication::sendEvent(widget, &changed);
    };
    // Restores the light scheme when the test ends, even after a failed ASSERT returns early, so
    // later tests start light.
    struct LightAgain {
        std::function<void(const ColorScheme&)> use;
        ~LightAgain() { use(AppTheme::light()); }
    } lightAgain{useScheme};
    // Dark first, then light, so the cards are checked following the change both ways.
    for (const ColorScheme* scheme : {&AppTheme::dark(), &AppTheme::light()}) {
        useScheme(*scheme);
        for (LibraryPropCard* card : drawer->cards()) {
            SCOPED_TRACE(card->prop().name.toStdString());
            const auto* name = card->findChild<QLabel*>(QStringLiteral("propName"));
            const auto* type = card->findChild<QLabel*>(QStringLiteral("propType"));
            ASSERT_TRUE(name && type);
            // Names use the scheme's onSurface colour and type labels its onSurfaceVariant colour.
            EXPECT_EQ(name->palette().color(QPalette::WindowText), scheme->onSurface);
            EXPECT_EQ(type->palette().color(QPalette::WindowText), scheme->onSurfaceVariant);
        }
    }
}

// The tag a dragged card carries sits beside the pointer: the pointer's
// point, where the drop ghost is drawn, and the pointer's own arrow stay
// clear of it, while it stays close enough to be read as what is carried.
// (The offscreen platform runs no real drag; the editor's GL test shows one.)
TEST_F(LibraryDrawerTest, TheDraggedTagSitsBesideThePointerNotOverIt)
{
    auto drawer = shownDrawer();
    for (LibraryPropCard* card : drawer->cards()) {
        SCOPED_TRACE(card->prop().name.toStdString());
        const QPixmap tag = card->dragTag();
        // The pixmap's size divided by its device pixel ratio gives the logical size the drag
        // shows.
        const QSize tagSize = (QSizeF(tag.size()) / tag.devicePixelRatio()).toSize();
        const QPoint pointer(400, 300);
        // Where the drag shows the tag: its hot spot under the pointer.
        const QRect shown(pointer - LibraryPropCard::kTagHotSpot, tagSize);
        // A 25 by 25 square centred on the pointer, from 388 to 412 across and 288 to 312 down for
        // the pointer at (400, 300). The tag must not touch it.
        const QRect clear(pointer - QPoint(12, 12), QSize(25, 25));
        EXPECT_FALSE(shown.intersects(clear)) << shown.x() << "," << shown.y();
        // Its top-left corner stays within 40 logical pixels of the pointer.
        EXPECT_LT(QLineF(QPointF(pointer), QPointF(shown.topLeft())).length(), 40.0);
    }
}

// A picture of two drawers side by side as a user sees them, saved in
// VELLOMAR_PICTURE_DIR (or the temporary folder): as it opens, and narrowed
// by two tags.
TEST_F(LibraryDrawerTest, PictureOfTheDrawer)
{
    // Two 280-wide drawers with a 20-pixel gap fill the 580-wide frame.
    QWidget frame;
    frame.resize(580, 560);
    auto* plain = new LibraryDrawer(container, &frame);
    plain->setGeometry(0, 0, 280, 560);
    auto* narrowed = new LibraryDrawer(container, &frame);
    narrowed->setGeometry(300, 0, 280, 560);
    frame.show();
    ASSERT_TRUE(waitUntil([&] { return !plain->cards().empty() && !narrowed->cards().empty(); }));
    // Only the paper target carries both "classic" and "paper", and its name contains "p", so one
    // card remains.
    narrowed->searchField()->setText(QStringLiteral("p"));
    narrowed->setActiveTags({QStringLiteral("classic"), QStringLiteral("paper")});
    test::spin(50);
    // The environment variable picks the folder; without it the system temporary folder is used.
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QDir::tempPath();
    QDir().mkpath(dir);
    const QImage image = frame.grab().toImage();
    EXPECT_TRUE(image.save(dir + QStringLiteral("/library_drawer.png")));
    EXPECT_EQ(narrowed->cards().size(), 1u);
    // The tag a dragged card carries, and the tag picker.
    EXPECT_TRUE(plain->cards().at(2)->dragTag().save(dir + QStringLiteral("/library_drag_tag.png")));
    // The picker is opened with "classic" active, so the saved picture shows one checked chip.
    plain->setActiveTags({QStringLiteral("classic")});
    QCoro::Task<void> task = plain->openTagPicker();
    LibraryTagPicker* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = plain->findChild<LibraryTagPicker*>()) && picker->isVisible(); }));
    test::spin(50);
    EXPECT_TRUE(picker->grab().save(dir + QStringLiteral("/library_tag_picker.png")));
    picker->reject();
    runTask(std::move(task));
}

// Every type of prop without a picture shows an icon of its own, on the card
// and on the smaller drag tag; a picture of a card per type is saved beside
// the drawer's.
TEST_F(LibraryDrawerTest, EveryTypeWithoutAPictureHasAnIconOfItsOwn)
{
    // Ten types, including the target both scored and unscored, since these two must also differ
    // in icon.
    const struct {
        PropCategory category;
        bool scored;
    } types[] = {
        {PropCategory::target, true}, {PropCategory::target, false}, {PropCategory::steel, true},
        {PropCategory::wall, false}, {PropCategory::barrel, false}, {PropCategory::faultLine, false},
        {PropCategory::shootingBox, false}, {PropCategory::visionBarrier, false}, {PropCategory::stageProp, false},
        {PropCategory::bayTemplate, false},
    };
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    std::vector<std::pair<QString, QImage>> card;
    std::vector<QImage> tag;
    for (const auto& t : types) {
        LibraryProp prop;
        prop.id = QStringLiteral("p%1").arg(card.size());
        prop.category = t.category;
        prop.scored = t.scored;
        // The card's name is the type's own label, which also names the pair in failure messages.
        prop.name = propTypeOf(prop).label;
        auto* shown = new LibraryPropCard(container, prop, &sheet);
        column->addWidget(shown);
        ASSERT_FALSE(shown->picture()->showsPicture());
        // Card and tag pictures are rendered at ratio 2, and each is kept for the pairwise
        // comparison below.
        card.emplace_back(prop.name, shown->picture()->render(LibraryPropCard::kPictureSide, 2.0).toImage());
        tag.push_back(shown->picture()->render(LibraryPropCard::kTagPictureSide, 2.0).toImage());
    }
    // Every pair of types must differ in both the card picture and the tag picture.
    for (std::size_t i = 0; i < card.size(); ++i)
        for (std::size_t j = i + 1; j < card.size(); ++j) {
            EXPECT_NE(card[i].second, card[j].second) << card[i].first.toStdString() << " / " << card[j].first.toStdString();
            EXPECT_NE(tag[i], tag[j]) << card[i].first.toStdString() << " / " << card[j].first.toStdString();
        }
    // Ten rows of 56 pixels at the drawer's width.
    test::savePicture(sheet, "library_type_icons", QSize(280, 10 * 56));
}

} // namespace
} // namespace vellomar
