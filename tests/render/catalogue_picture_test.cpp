// Draws every built-in model, face card and hard-cover picture into one
// contact sheet, "builtin_assets.png" in the test's working folder (or in
// VELLOMAR_PICTURE_DIR), so they can be looked at; each must show up.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QLinearGradient>
#include <QPainter>

#include "gl_test_support.h"
#include "render/glb_loader.h"
#include "render_test_support.h"
#include "support/task_helpers.h"

namespace vellomar::render {
namespace {

// One tile of the contact sheet: the caption written under it and the scene subtree drawn in it.
struct Item {
    QString label;
    std::shared_ptr<SceneNode> node;
};

// Gathers props in sorted order, then the four face cards, then the sixteen hard-cover pictures,
// so the sheet keeps the same layout from run to run.
std::vector<Item> catalogue()
{
    std::vector<Item> items;
    QStringList props;
    QDirIterator it(QStringLiteral(":/assets/props"));
    // Resource paths come back as ":/assets/props/…"; mid(2) strips ":/" to give the path form
    // that loadGlb is given elsewhere in these tests.
    while (it.hasNext())
        props << it.next().mid(2);
    props.sort();
    for (const QString& path : props)
        items.push_back({QFileInfo(path).baseName(), test::runTask(loadGlb(GlbSources{}, path))});
    // Face cards hang under a target model's half-turned "world", inside
    // the loader's orientation: that is how the view shows them.
    const auto onTarget = [](std::shared_ptr<SceneNode> node) {
        auto mount = SceneNode::create();
        // A half turn about y on top of the loader's glTF orientation, like the target model's
        // "world" node.
        mount->setLocalTransform(glm::rotate(gltfOrientationTransform(), glm::pi<float>(), glm::vec3(0, 1, 0)));
        mount->addChild(std::move(node));
        return mount;
    };
    for (const char* s : {"uspsa", "ipsc"}) {
        for (const char* t : {"target", "noshoot"}) {
            const QString path = QStringLiteral("assets/faces/%1-%2-face.glb").arg(QLatin1String(s), QLatin1String(t));
            items.push_back({QFileInfo(path).baseName(), onTarget(loadGlbAsset(GlbSources{}, path))});
        }
    }
    // Each hard-cover picture over a paper face card, as the view lays it:
    // a see-through unlit rectangle 1 mm in front of the card.
    for (const char* s : {"uspsa", "ipsc"}) {
        const bool ipsc = std::string(s) == "ipsc";
        // Overlay rectangle sizes equal to each silhouette's card width and face height, as the
        // model test measures them.
        const float w = ipsc ? 0.4521f : 0.4612f, h = ipsc ? 0.57f : 0.762f;
        for (const char* p : {"left_shoulder", "right_shoulder", "tuxedo", "bottom_half", "bottom_third", "diagonal_left",
                              "diagonal_right", "head_only"}) {
            auto root = SceneNode::create();
            root->addChild(loadGlbAsset(GlbSources{}, QStringLiteral("assets/faces/%1-target-face.glb").arg(QLatin1String(s))));
            auto material = std::make_shared<Material>();
            material->baseColorTexture = loadTextureAsset(
                GlbSources{}, QStringLiteral("assets/overlays/%1/%2.png").arg(QLatin1String(s), QLatin1String(p)));
            // Not opaque, so the picture's transparent pixels let the card behind show; two-sided
            // so it draws from either side.
            material->opaque = false;
            material->twoSided = true;
            root->addChild(test::quad(0, 0, 0.001f, w, h, material));
            items.push_back({QStringLiteral("%1 %2").arg(QLatin1String(s), QLatin1String(p)), onTarget(root)});
        }
    }
    return items;
}

TEST(CataloguePicture, EveryBuiltInAssetIsDrawn)
{
    const std::vector<Item> items = catalogue();
    // 51 props, 4 face cards and 2 × 8 overlay pictures.
    ASSERT_EQ(items.size(), 51u + 4u + 16u);
    const int tile = 200, label = 18, columns = 9;
    // Rounds up: 71 items in 9 columns need 8 rows, each a 200-pixel tile plus an 18-pixel caption
    // strip.
    const int rows = int((items.size() + columns - 1) / columns);
    QImage sheet(columns * tile, rows * (tile + label), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE(item.label.toStdString());
        Scene scene;
        scene.root->addChild(item.node);
        const auto bounds = test::treeBounds(*item.node);
        ASSERT_TRUE(bounds);
        // Seen from the shooter's side (+z), a little to the right and above.
        const float radius = std::max(0.05f, glm::length(bounds->size()) / 2);
        // The eye stands back 2.1 times the bounding radius (radius / 0.5 × 1.05) along a fixed
        // direction from the centre.
        const glm::vec3 eye = bounds->centre() + glm::normalize(glm::vec3(-0.45f, 0.4f, 1.0f)) * (radius / 0.5f * 1.05f);
        const QImage picture = test::offscreen().render(scene, test::camera(eye, bounds->centre(), 1.0f), QSize(tile, tile));
        int drawn = 0;
        // Every second pixel in each direction, 100 × 100 samples; more than 150 with any alpha
        // means the model covers over 1.5 % of them.
        for (int y = 0; y < tile; y += 2)
            for (int x = 0; x < tile; x += 2)
                drawn += qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_GT(drawn, 150) << "the model hardly shows";

        const QRect cell(int(i % columns) * tile, int(i / columns) * (tile + label), tile, tile);
        QLinearGradient sky(cell.topLeft(), cell.bottomLeft());
        sky.setColorAt(0, QColor(190, 210, 235));
        sky.setColorAt(1, QColor(225, 225, 215));
        // The sky gradient shows wherever the rendered picture leaves its background transparent.
        painter.fillRect(cell, sky);
        painter.drawImage(cell.topLeft(), picture);
        painter.setPen(Qt::black);
        painter.drawText(QRect(cell.left(), cell.bottom(), tile, label), Qt::AlignCenter, item.label);
    }
    painter.end();
    // Writes to the working folder unless VELLOMAR_PICTURE_DIR names another.
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                            : QDir::currentPath();
    const QString path = dir + QStringLiteral("/builtin_assets.png");
    ASSERT_TRUE(sheet.save(path));
    std::printf("contact sheet: %s\n", qPrintable(path));
}

} // namespace
} // namespace vellomar::render
