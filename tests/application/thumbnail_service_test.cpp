/*
 * Tests how the thumbnail service captures a stage's picture from a CaptureSource, writes it to
 * the repository's thumbnail file and announces that path through PictureFileEvents. Each fixture
 * stores a default scene in a repository in a temporary folder, so the id names a real stage file.
 * It also collects every announced path and every dev log line. FakeCapture's public fields pick
 * each capture's outcome: a ready picture, none, a picture still being drawn, or a failure before
 * or after the capture returns. The tests check that only a finished, non-empty picture for a
 * stage that still exists is written, and that only failures are logged.
 */
#include <gtest/gtest.h>

#include "support/task_helpers.h"

#include "features/editor/application/thumbnail_service.h"
#include "features/stages/data/stage_local_repository.h"

#include "core/cache/picture_file_events.h"
#include "core/log/dev_log.h"

#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QUuid>

#include <stdexcept>

namespace vellomar {
namespace {

using test::runTask;

// Gives a set picture; fails when the picture is taken (`fails`) or while
// it is drawn (`drawingFails`).
class FakeCapture : public CaptureSource {
public:
    // The checks run in a fixed order: record the ratio, then throw, then return a failed future,
    // then a pending one, then nothing, and only then the picture.
    std::optional<QFuture<QByteArray>> capturePng(double pixelRatio) override
    {
        // The ratio is recorded before any outcome, so even failing calls show the ratio the
        // service asked for.
        ratios.push_back(pixelRatio);
        if (fails)
            throw std::runtime_error("the view could not be drawn");
        if (drawingFails)
            return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(
                std::runtime_error("the picture could not be drawn")));
        if (drawing)
            return drawing->future();
        if (!picture)
            return std::nullopt;
        return QtFuture::makeReadyFuture(*picture);
    }
    // nullopt means nothing is on screen; an empty QByteArray means the encoder gave no bytes.
    // Both must lead to no thumbnail.
    std::optional<QByteArray> picture = QByteArray("\x89PNG fake picture");
    bool fails = false;
    bool drawingFails = false;
    // A picture still being drawn, which the test finishes.
    std::shared_ptr<QPromise<QByteArray>> drawing;
    // Each pixel ratio passed to capturePng, in call order.
    std::vector<double> ratios;
};

class ThumbnailServiceTest : public ::testing::Test {
protected:
    ThumbnailServiceTest()
    {
        // Each path sent by the replaced signal is kept, so the tests can check what was announced
        // and how often.
        QObject::connect(events.get(), &PictureFileEvents::replaced, [this](const QString& p) { announced << p; });
    }

    QByteArray thumbnailBytes(const QString& stageId)
    {
        QFile file(stages->thumbnailFile(stageId));
        // A missing file reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Members are initialised in declaration order. dir must come before stages, and stages and
    // events before service and id.
    std::shared_ptr<StageLocalRepository> stages = std::make_shared<StageLocalRepository>(dir.path());
    std::shared_ptr<PictureFileEvents> events = std::make_shared<PictureFileEvents>();
    ThumbnailService service{stages, events};
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    // A stored stage: thumbnails are written for stages that have a file.
    QString id = runTask(stages->saveStage(defaultScene()));
    QStringList announced;
    QStringList logged;
    DevLogCapture log{[this](const QString& line) { logged << line; }};
};

TEST_F(ThumbnailServiceTest, WritesTheCaptureAtOneAndAHalfAndAnnouncesTheFile)
{
    // The service asks for a 1.5 pixel ratio and returns the repository's own thumbnail path for
    // the id.
    const std::optional<QString> path = runTask(service.captureStageThumbnail(capture, id));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, stages->thumbnailFile(id));
    EXPECT_EQ(capture->ratios, std::vector<double>{1.5});
    EXPECT_EQ(thumbnailBytes(id), *capture->picture);
    EXPECT_EQ(announced, QStringList{*path});
    EXPECT_TRUE(logged.isEmpty());

    // A later capture replaces the file whole.
    capture->picture = QByteArray("second");
    ASSERT_TRUE(runTask(service.captureStageThumbnail(capture, id)));
    EXPECT_EQ(thumbnailBytes(id), QByteArray("second"));
    EXPECT_EQ(announced.size(), 2);
}

TEST_F(ThumbnailServiceTest, NothingToCaptureWritesNothingAndLogsNothing)
{
    // The weak pointer expires when temporary leaves the block. A source that no longer exists
    // yields nullopt and writes nothing.
    std::weak_ptr<CaptureSource> gone;
    {
        auto temporary = std::make_shared<FakeCapture>();
        gone = temporary;
    }
    EXPECT_EQ(runTask(service.captureStageThumbnail(gone, id)), std::nullopt);
    capture->picture = std::nullopt; // not on screen
    EXPECT_EQ(runTask(service.captureStageThumbnail(capture, id)), std::nullopt);
    capture->picture = QByteArray(); // no bytes from the encoder
    EXPECT_EQ(runTask(service.captureStageThumbnail(capture, id)), std::nullopt);
    EXPECT_FALSE(QFile::exists(stages->thumbnailFile(id)));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
}

// The picture is drawn after the capture returned; a stage deleted in the
// meantime gets no thumbnail.
TEST_F(ThumbnailServiceTest, AStageDeletedWhileItsPictureIsDrawnGetsNoThumbnail)
{
    // The promise is started but not finished, so the service's task must still be waiting on it
    // when the stage is deleted.
    capture->drawing = std::make_shared<QPromise<QByteArray>>();
    capture->drawing->start();
    QCoro::Task<std::optional<QString>> pending = service.captureStageThumbnail(capture, id);
    runTask(stages->deleteStage(id, false));
    capture->drawing->addResult(QByteArray("late picture"));
    capture->drawing->finish();
    // The picture arrives only after the deletion. The task still finishes, with nullopt and no
    // file.
    EXPECT_EQ(runTask(std::move(pending)), std::nullopt);
    EXPECT_FALSE(QFile::exists(stages->thumbnailFile(id)));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(ThumbnailServiceTest, AFailureIsLoggedAndKeepsTheEarlierThumbnail)
{
    ASSERT_TRUE(runTask(service.captureStageThumbnail(capture, id)));
    announced.clear();
    capture->fails = true;
    // fails makes capturePng throw before any future exists. The file written by the first capture
    // must survive.
    EXPECT_EQ(runTask(service.captureStageThumbnail(capture, id)), std::nullopt);
    EXPECT_EQ(thumbnailBytes(id), *capture->picture);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], QStringLiteral("[Vellomar] thumbnail capture failed for ") + id
                             + QStringLiteral(": the view could not be drawn"));

    // Failing while it is drawn, after the capture returned, is the same.
    capture->fails = false;
    capture->drawingFails = true;
    logged.clear();
    EXPECT_EQ(runTask(service.captureStageThumbnail(capture, id)), std::nullopt);
    EXPECT_EQ(thumbnailBytes(id), *capture->picture);
    EXPECT_EQ(logged, QStringList{QStringLiteral("[Vellomar] thumbnail capture failed for ") + id
                                  + QStringLiteral(": the picture could not be drawn")});

    // An id that names no stage file is refused before a path is built.
    capture->drawingFails = false;
    logged.clear();
    // Only the log's prefix is checked, because the text after it comes from the refusal itself.
    EXPECT_EQ(runTask(service.captureStageThumbnail(capture, QStringLiteral("../escape"))), std::nullopt);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[Vellomar] thumbnail capture failed for ../escape: ")));
    EXPECT_TRUE(announced.isEmpty());
}

} // namespace
} // namespace vellomar
