#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/prop_number_allocator.h"
#include "features/editor/domain/prop_numbering.h"

#include <random>

namespace vellomar {
namespace {

PropInstance numbered(const QString& number)
{
    PropInstance p;
    p.id = number;
    p.propNumber = number;
    return p;
}

// Numbers each prefix in turn both ways: through the allocator and through
// assignPropNumber against the document plus every number given so far.
void expectSameAsAssignPropNumber(const std::vector<QString>& existing, const std::vector<QString>& prefixes)
{
    std::vector<PropInstance> props;
    for (const QString& n : existing)
        props.push_back(numbered(n));
    PropNumberAllocator allocator(props);
    std::vector<PropInstance> working = props;
    for (const QString& prefix : prefixes) {
        const QString expected = assignPropNumber(prefix, working);
        EXPECT_EQ(allocator.next(prefix), expected) << "prefix " << prefix.toStdString();
        working.push_back(numbered(expected));
    }
}

TEST(PropNumberAllocator, GivesWhatAssignPropNumberGivesOneAtATime)
{
    const QString T = QStringLiteral("T"), S = QStringLiteral("S"), T1 = QStringLiteral("T1"), E;
    // Gaps fill first; T01, " 3" and "+5" count; S-2, TX, the bare
    // prefix and a value past 64 bits block nothing.
    expectSameAsAssignPropNumber({u8("T1"), u8("T2"), u8("T4"), u8("T01"), u8("T 3 "), u8("T+5"), u8("S-2"), u8("TX"),
                                     u8("T"), u8("T99999999999999999999"), u8("S1")},
        {T, T, T, S, S, E, T, S, T});
    // Numbers under one prefix block numbers under a longer one: T12 is 2
    // under "T1", and T1x numbers given under "T1" are seen by "T" too.
    expectSameAsAssignPropNumber({}, {T, T1, T, T, T1, T, T1, T, T, T, T, T, T, T1, T1, T});
    expectSameAsAssignPropNumber({u8("T11"), u8("T13")}, {T1, T, T1, T1, T, T});
}

TEST(PropNumberAllocator, AgreesOnRandomDocuments)
{
    std::mt19937 random(7);
    const std::vector<QString> prefixes{QStringLiteral("T"), QStringLiteral("T1"), QStringLiteral("S"), QString()};
    for (int round = 0; round < 50; ++round) {
        std::vector<QString> existing;
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i)
            existing.push_back(prefixes[random() % prefixes.size()] + QString::number(random() % 25));
        std::vector<QString> asked;
        for (int i = 0; i < 40; ++i)
            asked.push_back(prefixes[random() % prefixes.size()]);
        expectSameAsAssignPropNumber(existing, asked);
    }
}

} // namespace
} // namespace vellomar
