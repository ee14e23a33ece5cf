#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/editor/presentation/editor_status_bar.h"

namespace vellomar {
namespace {

using test::EditorScreenHarness;

class StageEditorScreenTest : public ::testing::Test {
protected:
    EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
};

TEST_F(StageEditorScreenTest, Smoke)
{
    StageScene scene = defaultScene(QStringLiteral("Smoke"));
    const QString id = h.storeStage(scene);
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isLoaded());
    EXPECT_EQ(screen->title(), QStringLiteral("Smoke"));
}

} // namespace
} // namespace vellomar
