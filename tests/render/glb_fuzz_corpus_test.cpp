#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <random>

#include "render/glb_import.h"
#include "render_test_support.h"

namespace vellomar {
namespace fuzz {
int glbImportOne(const std::uint8_t* data, std::size_t size);
}
namespace render {
std::vector<std::pair<std::string, QByteArray>> hostileGlbFiles();
}

namespace {

int runEntry(const QByteArray& bytes)
{
    return fuzz::glbImportOne(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

QString corpusDir()
{
    return QStringLiteral(VELLOMAR_SOURCE_DIR "/tests/fuzz/corpus");
}

// Set VELLOMAR_WRITE_FUZZ_CORPUS=1 to refresh the committed seed files from
// the hostile cases and a valid model.
TEST(GlbFuzzCorpus, EntrySurvivesTheCorpusAndTheHostileFiles)
{
    auto hostile = render::hostileGlbFiles();
    if (qEnvironmentVariableIsSet("VELLOMAR_WRITE_FUZZ_CORPUS")) {
        QDir().mkpath(corpusDir());
        hostile.emplace_back("valid sample", test::sampleGlb());
        for (const auto& [name, bytes] : hostile) {
            QString file = QString::fromStdString(name);
            file.replace(QLatin1Char(' '), QLatin1Char('_'));
            QFile f(corpusDir() + QLatin1Char('/') + file + QStringLiteral(".glb"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    for (const auto& [name, bytes] : hostile)
        EXPECT_EQ(runEntry(bytes), 0) << name;
    const QStringList files = QDir(corpusDir()).entryList(QDir::Files);
    EXPECT_GE(files.size(), 10) << "the committed corpus is missing";
    for (const QString& name : files) {
        QFile f(corpusDir() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(runEntry(f.readAll()), 0) << name.toStdString();
    }
}

// A fixed-seed stand-in for the fuzzer: damaged copies of real models, some
// with their JSON numbers changed, so offsets, counts and indices go wrong.
// Only GlbImportError may come out (anything else fails the test).
TEST(GlbFuzzCorpus, EntrySurvivesDamagedModels)
{
    QFile asset(QStringLiteral(":/assets/props/uspsa-target-brown.glb"));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const std::vector<QByteArray> seeds{asset.readAll(), test::sampleGlb()};
    std::mt19937 rng(20240611);
    int refused = 0;
    // Damaged pictures make the decoder warn on every round.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (int round = 0; round < 800; ++round) {
        QByteArray b = seeds[std::size_t(round) % seeds.size()];
        switch (rng() % 4) {
        case 0: // flip bytes anywhere
            for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i)
                b[int(rng() % std::uint32_t(b.size()))] = char(rng());
            break;
        case 1: // cut short
            b.truncate(int(rng() % std::uint32_t(b.size())));
            break;
        default: { // change digits of the JSON chunk
            const int jsonEnd = std::min<int>(b.size(), 20 + int(*reinterpret_cast<const std::uint32_t*>(b.constData() + 12)));
            for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
                const int at = 20 + int(rng() % std::uint32_t(std::max(1, jsonEnd - 20)));
                if (b[at] >= '0' && b[at] <= '9')
                    b[at] = char('0' + rng() % 10);
                else if (rng() % 8 == 0)
                    b[at] = "0123456789-,[]{}\""[rng() % 17];
            }
        }
        }
        try {
            render::importGlb(b);
        } catch (const render::GlbImportError&) {
            ++refused;
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_GT(refused, 100);
}

} // namespace
} // namespace vellomar
