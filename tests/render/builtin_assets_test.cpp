/*
 * Loads each built-in model from the catalogue list and checks that its bounds match the
 * catalogue's width, height and depth, that it stands on the floor and that it is centred on x and
 * z. The target models must also carry the "world", "TargetFace_Cardboard" and "TargetFace_Back"
 * nodes, placed and sized the way the view mounts faces. A last test checks that the face card
 * models, the overlay pictures for each silhouette and pattern, and the licence text load.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "render/glb_loader.h"
#include "render_test_support.h"
#include "support/task_helpers.h"

namespace vellomar::render {
namespace {

// File name, catalogue size in metres, and the silhouette family, which is null for anything that
// is not a target.
struct PropModel {
    std::string file;
    float width, depth, height;
    const char* silhouette; // targets only
};

// The catalogue's models and sizes (metres).
std::vector<PropModel> builtInModels()
{
    std::vector<PropModel> out{
        {"uspsa-target-brown.glb", 0.457f, 0.025f, 1.524f, "uspsa"},
        {"uspsa-target-white.glb", 0.457f, 0.025f, 1.524f, "uspsa"},
        {"ipsc-target-brown.glb", 0.457f, 0.025f, 1.524f, "ipsc"},
        {"ipsc-target-white.glb", 0.457f, 0.025f, 1.524f, "ipsc"},
        {"uspsa_target_double_stack_noshoot.glb", 0.54f, 0.75f, 1.524f, "uspsa"},
        {"uspsa_target_noshoot_partial.glb", 0.54f, 0.75f, 1.524f, "uspsa"},
        {"ipsc_target_double_stack_noshoot.glb", 0.54f, 0.75f, 1.524f, "ipsc"},
        {"ipsc_target_noshoot_partial.glb", 0.54f, 0.75f, 1.524f, "ipsc"},
        {"steel-popper-standard.glb", 0.305f, 0.051f, 1.067f, nullptr},
        {"steel-mini-popper.glb", 0.203f, 0.051f, 0.61f, nullptr},
        {"barrel-55gal.glb", 0.584f, 0.584f, 0.889f, nullptr},
        {"barrel-stack-55gal.glb", 0.584f, 0.584f, 1.772f, nullptr},
        {"fault-line-1ft.glb", 0.305f, 0.051f, 0.051f, nullptr},
        {"fault-line-2ft.glb", 0.61f, 0.051f, 0.051f, nullptr},
        {"fault-line-3ft.glb", 0.914f, 0.051f, 0.051f, nullptr},
        {"fault-line-4ft.glb", 1.219f, 0.051f, 0.051f, nullptr},
        {"fault-line-6ft.glb", 1.829f, 0.051f, 0.051f, nullptr},
        {"fault-line-8ft.glb", 2.438f, 0.051f, 0.051f, nullptr},
        {"shooting-box-3x3.glb", 0.914f, 0.914f, 0.013f, nullptr},
        {"shooting-box-4x4.glb", 1.219f, 1.219f, 0.013f, nullptr},
        {"chair-brown.glb", 0.432f, 0.432f, 0.864f, nullptr},
        {"square-table-brown.glb", 0.864f, 0.864f, 0.737f, nullptr},
        {"start-markers.glb", 0.724f, 0.216f, 0.076f, nullptr},
        {"stomp-pad-24x24.glb", 0.61f, 0.61f, 0.063f, nullptr},
    };
    static const std::vector<std::string> walls{
        "2ft", "4ft", "6ft", "8ft", "12ft",
        "4ft-center-24x24", "4ft-center-24x36", "4ft-horizontal-12x36", "4ft-low-24x18", "4ft-vertical-18x36",
        "6ft-center-24x24", "6ft-center-24x36", "6ft-horizontal-12x36", "6ft-low-24x18", "6ft-vertical-18x36",
        "8ft-center-24x24", "8ft-center-24x36", "8ft-horizontal-12x36", "8ft-low-24x18", "8ft-two-24x24",
        "8ft-vertical-18x36", "12ft-center-24x24", "12ft-center-24x36", "12ft-horizontal-12x36", "12ft-low-24x18",
        "12ft-two-24x24", "12ft-vertical-18x36"};
    for (const std::string& w : walls) {
        const std::string n = "wall-" + w + ".glb";
        // Takes the text between "wall-" and the first "ft": for "wall-12ft-two-24x24.glb", "ft"
        // sits at index 7, so substr(5, 2) gives "12".
        const std::string len = n.substr(5, n.find("ft") - 5);
        // Maps the length in feet to metres; any length other than 2, 4, 6 or 8 takes 3.658, the
        // 12 ft width.
        const float width = len == "2" ? 0.61f : len == "4" ? 1.219f : len == "6" ? 1.829f : len == "8" ? 2.438f : 3.658f;
        out.push_back({n, width, 0.051f, 2.438f, nullptr});
    }
    return out;
}

TEST(BuiltInAssets, EveryPropModelLoadsTrueToSize)
{
    const auto models = builtInModels();
    // 24 listed models plus 27 walls make 51.
    ASSERT_EQ(models.size(), 51u);
    for (const PropModel& m : models) {
        SCOPED_TRACE(m.file);
        const QString path = QStringLiteral("assets/props/") + QString::fromStdString(m.file);
        std::shared_ptr<SceneNode> node;
        // runTask waits for the asynchronous load; a throw fails the test rather than leaving node
        // null.
        ASSERT_NO_THROW(node = test::runTask(loadGlb(GlbSources{}, path)));
        // Bounds use y for height and z for depth, so the catalogue's depth is compared against
        // size().z.
        const auto b = test::treeBounds(*node);
        ASSERT_TRUE(b);
        // The target cards are 4 mm wider than the catalogue's 0.457 m.
        EXPECT_NEAR(b->size().x, m.width, 0.006f);
        EXPECT_NEAR(b->size().y, m.height, 0.006f);
        EXPECT_NEAR(b->size().z, m.depth, 0.006f);
        // The lowest point sits at y = 0 within 0.1 mm.
        EXPECT_NEAR(b->min.y, 0.0f, 1e-4f) << "stands on the floor";
        EXPECT_NEAR(b->centre().x, 0.0f, 0.006f);
        EXPECT_NEAR(b->centre().z, 0.0f, 0.006f);
    }
}

// The view mounts faces on "TargetFace_Cardboard": its height is where the
// first face goes, its +z faces the shooter (+z of the placed prop), and the
// overlay picture spans the bounds of its first primitive.
TEST(BuiltInAssets, TargetModelsCarryTheFaceNodesTheViewLooksFor)
{
    for (const PropModel& m : builtInModels()) {
        // Only the eight target models carry a silhouette; every other model is skipped.
        if (!m.silhouette)
            continue;
        SCOPED_TRACE(m.file);
        auto node = test::runTask(loadGlb(GlbSources{}, QStringLiteral("assets/props/") + QString::fromStdString(m.file)));
        auto world = node->findFirstByName(QStringLiteral("world"));
        auto card = node->findFirstByName(QStringLiteral("TargetFace_Cardboard"));
        auto back = node->findFirstByName(QStringLiteral("TargetFace_Back"));
        ASSERT_TRUE(world && card && back);
        EXPECT_EQ(card->parent(), world.get()) << "faces are parented to \"world\" with the card's transform";
        const bool ipsc = std::string(m.silhouette) == "ipsc";
        const float faceHeight = ipsc ? 0.57f : 0.762f;
        // The card's translation height is the model's 1.524 m less the face height: 0.762 m for
        // uspsa and 0.954 m for ipsc.
        EXPECT_NEAR(card->localTransform()[3][1], 1.524f - faceHeight, 1e-4f);
        const glm::mat4 toProp = test::transformTo(*node, *card);
        // A w of 0 makes this a direction, so only the rotation of the chain from the model root
        // to the card counts.
        const glm::vec3 forward = glm::vec3(toProp * glm::vec4(0, 0, 1, 0));
        EXPECT_NEAR(forward.z, 1.0f, 1e-5f);
        const auto bounds = localBoundsOfFirstPrimitive(*card);
        ASSERT_TRUE(bounds);
        // Measured widths of the card's first primitive for each silhouette, checked to 0.1 mm.
        EXPECT_NEAR(bounds->size().x, ipsc ? 0.4521f : 0.4612f, 1e-4f);
        EXPECT_NEAR(bounds->size().y, faceHeight, 1e-4f);
        EXPECT_NEAR(bounds->min.y, 0.0f, 1e-5f);
        EXPECT_LE(bounds->max.z, 0.0f) << "the card's front is its local z = 0";
    }
}

TEST(BuiltInAssets, FaceCardsOverlaysAndLicenceArePresent)
{
    for (const char* s : {"uspsa", "ipsc"}) {
        for (const char* type : {"target", "noshoot"}) {
            // For example, "assets/faces/ipsc-noshoot-face.glb" for the ipsc no-shoot card.
            const QString path = QStringLiteral("assets/faces/%1-%2-face.glb").arg(QLatin1String(s), QLatin1String(type));
            SCOPED_TRACE(path.toStdString());
            auto card = loadGlbAsset(GlbSources{}, path);
            const auto b = test::treeBounds(*card);
            ASSERT_TRUE(b);
            EXPECT_NEAR(b->centre().y, 0.0f, 1e-4f) << "centred on the face node";
            EXPECT_NEAR(b->max.z, 0.0f, 1e-5f);
            // Face cards stack 3.2 mm apart, so a card must be thinner than that to fit between
            // them.
            EXPECT_LT(b->size().z, 0.0032f) << "thinner than the step between stacked faces";
        }
        for (const char* pattern : {"left_shoulder", "right_shoulder", "tuxedo", "bottom_half", "bottom_third",
                                    "diagonal_left", "diagonal_right", "head_only"}) {
            // The overlays are read straight from Qt resources, hence the ":/" prefix.
            const QString path = QStringLiteral(":/assets/overlays/%1/%2.png").arg(QLatin1String(s), QLatin1String(pattern));
            QImage img(path);
            ASSERT_FALSE(img.isNull()) << path.toStdString();
            EXPECT_TRUE(img.hasAlphaChannel());
            // The top-left corner lies outside every pattern's outline, so its alpha must be 0.
            EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "outside the outline stays clear";
        }
    }
    QFile eula(QStringLiteral(":/assets/legal/eula.md"));
    ASSERT_TRUE(eula.open(QIODevice::ReadOnly));
    // The licence must read as UTF-8 and open with a Markdown heading.
    EXPECT_TRUE(QString::fromUtf8(eula.readAll()).startsWith(QStringLiteral("# ")));
}

} // namespace
} // namespace vellomar::render
