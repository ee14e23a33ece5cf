/*
 * Tests for the prop library repository. Built-in props are found by id before any catalogue is
 * merged, but they are never listed. Merged server records replace a built-in with the same id and
 * keep the place where their id was first seen. Later merges add to earlier ones rather than
 * remove them. listProps filters by category and by a case-insensitive search. The helpers build
 * bare server records and reduce results to ordered ids, so each check covers both content and
 * order.
 */
#include "data_test_support.h"

#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"

namespace vellomar {
namespace {

// Fills only id, name and category, plus an asset path made of a fixed prefix, the id and ".glb";
// every other field keeps its default.
LibraryProp serverProp(const QString& id, const QString& name, PropCategory category = PropCategory::target)
{
    LibraryProp prop;
    prop.id = id;
    prop.name = name;
    prop.category = category;
    prop.glbAssetPath = QStringLiteral("https://cdn.example.test/") + id + QStringLiteral(".glb");
    return prop;
}

// Keeps the order of the input so that expectations check the sequence as well as membership.
std::vector<QString> idsOf(const std::vector<LibraryProp>& props)
{
    std::vector<QString> ids;
    for (const LibraryProp& prop : props)
        ids.push_back(prop.id);
    return ids;
}

TEST(PropLibraryRepository, BeforeAnyCatalogueFindsEveryBuiltInPropAndListsNothing)
{
    const PropLibraryRepository repo;
    // Every built-in must resolve by id even though nothing is listed below, so lookup and listing
    // draw on different sources.
    for (const LibraryProp& prop : localLibraryProps()) {
        const std::optional<LibraryProp> found = repo.getPropById(prop.id);
        ASSERT_TRUE(found) << prop.id.toStdString();
        EXPECT_EQ(found->id, prop.id);
    }
    EXPECT_FALSE(repo.getPropById(QStringLiteral("no-such-prop")));
    EXPECT_TRUE(repo.catalogProps().empty());
    EXPECT_TRUE(repo.listProps(std::nullopt).empty());
    EXPECT_TRUE(repo.listProps(PropCategory::target).empty());
}

TEST(PropLibraryRepository, ACatalogueEntryReplacesTheBuiltInOfItsIdAndIsListedOnceInPlace)
{
    PropLibraryRepository repo;
    // Reusing the first built-in id forces a clash; the assetVersion of "7" makes the server
    // record differ, so equality proves the server record won.
    const QString builtIn = localLibraryProps().front().id;
    LibraryProp replacement = serverProp(builtIn, QStringLiteral("Server target"));
    replacement.assetVersion = QStringLiteral("7");
    repo.mergeApiProps({serverProp(QStringLiteral("srv-a"), QStringLiteral("A")), replacement,
        serverProp(QStringLiteral("srv-b"), QStringLiteral("B"))});

    EXPECT_EQ(repo.getPropById(builtIn), replacement);
    // The replaced id stays between srv-a and srv-b as it was merged, rather than moving to where
    // the built-in was.
    EXPECT_EQ(idsOf(repo.catalogProps()), (std::vector<QString>{QStringLiteral("srv-a"), builtIn, QStringLiteral("srv-b")}));
    // byId and lookup must agree with getPropById for the overridden id.
    EXPECT_EQ(repo.byId().value(builtIn), replacement);
    EXPECT_EQ(repo.lookup()(builtIn), replacement);
}

TEST(PropLibraryRepository, RepeatedIdsKeepTheirFirstPlaceAndTheLastRecordAndNothingIsRemoved)
{
    PropLibraryRepository repo;
    // "a" is sent twice: it is listed once at its first place, but the record kept is the later
    // "Last A".
    repo.mergeApiProps({serverProp(QStringLiteral("a"), QStringLiteral("First A")),
        serverProp(QStringLiteral("b"), QStringLiteral("B")), serverProp(QStringLiteral("a"), QStringLiteral("Last A"))});
    EXPECT_EQ(idsOf(repo.catalogProps()), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(repo.getPropById(QStringLiteral("a"))->name, QStringLiteral("Last A"));

    // A later download without "a" still lists it, at its old place.
    repo.mergeApiProps({serverProp(QStringLiteral("c"), QStringLiteral("C")),
        serverProp(QStringLiteral("b"), QStringLiteral("New B"))});
    // "a" survives a merge that lacks it, "b" keeps its place with the new record, and the new "c"
    // is appended.
    EXPECT_EQ(idsOf(repo.catalogProps()),
        (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(repo.getPropById(QStringLiteral("b"))->name, QStringLiteral("New B"));
}

TEST(PropLibraryRepository, ListPropsFiltersByCategoryAndCaseInsensitiveSearch)
{
    PropLibraryRepository repo;
    // The categories are mixed on purpose; each expected list below keeps this merge order.
    repo.mergeApiProps({serverProp(QStringLiteral("t1"), QStringLiteral("USPSA Target")),
        serverProp(QStringLiteral("w1"), QStringLiteral("Wall 4 ft"), PropCategory::wall),
        serverProp(QStringLiteral("s1"), QStringLiteral("Steel popper"), PropCategory::steel),
        serverProp(QStringLiteral("w2"), QStringLiteral("Wall with port"), PropCategory::wall),
        serverProp(QStringLiteral("t2"), QStringLiteral("IPSC target"))});

    struct Case {
        std::optional<PropCategory> category;
        std::optional<QString> search;
        std::vector<QString> expected;
    };
    // An absent search and an empty one both mean no filter. "TARGET" matches both target names
    // regardless of case. "wAlL w" matches only "Wall with port", since the space must match too.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt,
            {QStringLiteral("t1"), QStringLiteral("w1"), QStringLiteral("s1"), QStringLiteral("w2"),
                QStringLiteral("t2")}},
        {std::nullopt, QString(),
            {QStringLiteral("t1"), QStringLiteral("w1"), QStringLiteral("s1"), QStringLiteral("w2"),
                QStringLiteral("t2")}},
        {std::nullopt, QStringLiteral("TARGET"), {QStringLiteral("t1"), QStringLiteral("t2")}},
        {std::nullopt, QStringLiteral("wAlL w"), {QStringLiteral("w2")}},
        {PropCategory::wall, std::nullopt, {QStringLiteral("w1"), QStringLiteral("w2")}},
        {PropCategory::wall, QStringLiteral("PORT"), {QStringLiteral("w2")}},
        {PropCategory::barrel, std::nullopt, {}},
        {std::nullopt, QStringLiteral("nothing like it"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(repo.listProps(c.category, c.search)), c.expected)
            << "search " << c.search.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
} // namespace vellomar
