#include "data_test_support.h"

#include "core/log/dev_log.h"
#include "features/stages/data/stage_local_repository.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace vellomar {
namespace {

// What a killed writer left must be whole: every stage file decodes, the
// queue is a JSON array of strings, the thumbnail has the length it claims.
void expectEveryFileWhole(const QString& documents, int kill)
{
    const QString stages = documents + QStringLiteral("/vellomar/stages");
    const QStringList names = QDir(stages).entryList(QStringList{QStringLiteral("*.json")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QByteArray bytes = test::readRaw(stages + u'/' + name);
        if (name == QStringLiteral("pending_deletes.json")) {
            const auto queue = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
            ASSERT_TRUE(queue.is_array()) << "kill " << kill << ": queue " << bytes.toStdString();
            for (const auto& element : queue)
                EXPECT_TRUE(element.is_string()) << "kill " << kill;
            continue;
        }
        EXPECT_NO_THROW(decodeStageScene(bytes)) << "kill " << kill << ": " << name.toStdString() << " has "
                                                 << bytes.size() << " bytes";
    }
    const QByteArray thumb = test::readRaw(
        documents + QStringLiteral("/vellomar/thumbs/11111111-2222-4333-8444-555555555555.png"));
    if (!thumb.isEmpty()) {
        ASSERT_GE(thumb.size(), 4) << "kill " << kill;
        int length = 0;
        for (int i = 0; i < 4; ++i)
            length |= (static_cast<unsigned char>(thumb[i]) << (8 * i));
        EXPECT_EQ(thumb.size(), 4 + length) << "kill " << kill;
    }
}

TEST(StageFileCrashSafety, AWriterKilledAtRandomMomentsLeavesOnlyWholeFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator random(20240501);
    int killedWhileRunning = 0;
    constexpr int kKills = 30;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess writer;
        writer.setProgram(QStringLiteral(STAGE_SAVE_LOOP));
        writer.setArguments({dir.path()});
        writer.start();
        ASSERT_TRUE(writer.waitForStarted(5000)) << writer.errorString().toStdString();
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << writer.readAllStandardError().toStdString();
        ASSERT_EQ(writer.readLine().trimmed(), QByteArray("ready"));
        test::spin(static_cast<int>(random.bounded(1, 40)));
        ASSERT_EQ(writer.state(), QProcess::Running) << writer.readAllStandardError().toStdString();
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(5000));
        if (writer.exitStatus() == QProcess::CrashExit)
            ++killedWhileRunning;
        expectEveryFileWhole(dir.path(), kill);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(killedWhileRunning, kKills);

    // The repository itself lists what is left without a complaint.
    QStringList log;
    DevLogCapture capture([&log](const QString& line) { log.push_back(line); });
    StageLocalRepository repo(dir.path());
    EXPECT_GE(test::runTask(repo.listStages()).size(), 2u);
    test::runTask(repo.pendingDeletes());
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

} // namespace
} // namespace vellomar
