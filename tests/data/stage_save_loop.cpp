// Test helper: saves stages, the deletion queue and a thumbnail in an endless
// loop under the documents folder given as the only argument, printing
// "ready" once every file has been written at least once. The crash test
// kills it at random moments and then checks what it left on disk.
#include "features/stages/data/stage_local_repository.h"
#include "core/files/storage_error.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

using namespace vellomar;

const QString kSaved = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kPulled = QStringLiteral("66666666-7777-4888-9999-aaaaaaaaaaaa");

// A document whose size changes with `round`, so a cut-off write could not
// pass for a whole one.
StageScene sceneFor(int round)
{
    StageScene scene = defaultScene(QStringLiteral("Round %1").arg(round));
    const int count = 150 + (round * 37) % 250;
    for (int i = 0; i < count; ++i) {
        PropInstance prop;
        prop.id = QStringLiteral("p%1-%2").arg(round).arg(i);
        prop.libraryPropId = QStringLiteral("uspsa-target-brown");
        prop.x = i * 0.125;
        prop.y = -i * 0.25;
        prop.propNumber = QStringLiteral("T%1").arg(i + 1);
        TargetFace face;
        face.id = QStringLiteral("f%1-%2").arg(round).arg(i);
        face.heightMeters = 0.9;
        prop.faces.push_back(face);
        scene.objects.push_back(prop);
    }
    return scene;
}

// Four bytes of length, then that many copies of one byte.
QByteArray thumbnailFor(int round)
{
    const int length = 20000 + (round * 7919) % 60000;
    QByteArray bytes(4 + length, static_cast<char>('a' + round % 26));
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return bytes;
}

QCoro::Task<void> saveForever(StageLocalRepository& repo)
{
    QString fresh;
    for (int round = 0;; ++round) {
        StageScene saved = sceneFor(round);
        saved.id = kSaved;
        co_await repo.saveStage(saved);
        const QString remote = QStringLiteral("srv-%1").arg(round);
        co_await repo.markSynced(kSaved, remote, QStringLiteral("2024-01-01T00:00:00.000Z"));
        co_await repo.addPendingDelete(remote);
        co_await repo.clearPendingDelete(QStringLiteral("srv-%1").arg(round - 3));
        co_await repo.savePulledStage(sceneFor(round + 1), kPulled, QStringLiteral("2024-02-02T00:00:00.000Z"));
        // A new stage every round in place of the last one, so the folder
        // keeps changing too.
        const QString previous = fresh;
        fresh = co_await repo.saveStage(sceneFor(round + 2));
        if (!previous.isEmpty())
            co_await repo.deleteStage(previous);
        co_await repo.writeThumbnail(kSaved, thumbnailFor(round));
        if (round == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

QCoro::Task<void> run(StageLocalRepository& repo)
{
    try {
        co_await saveForever(repo);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stage_save_loop: %s\n", error.what());
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: stage_save_loop <documents folder>\n", stderr);
        return 1;
    }
    StageLocalRepository repo(QString::fromLocal8Bit(argv[1]));
    // The repository never suspends, so this runs until the process is killed.
    run(repo);
    return 3;
}
