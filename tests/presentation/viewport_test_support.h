#pragma once

// Fakes and builders for the 3D view's tests: a model source that counts,
// fails, holds back or hooks into loads, and small stand-in models.

#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/stages/domain/stage_scene.h"
#include "render/glb_loader.h"
#include "render/render_test_support.h"
#include "render/scene_graph.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotimer.h>

#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vellomar::test {

inline std::shared_ptr<render::Mesh> boxMesh(float w, float h, float z = 0.0f)
{
    auto material = std::make_shared<render::Material>();
    return render::makeMesh({{-w / 2, 0, z}, {w / 2, 0, z}, {w / 2, h, z}, {-w / 2, h, z}}, {}, {}, {0, 1, 2, 0, 2, 3},
        material);
}

// A model shaped as the loader gives it: "glb_wrapper" > "gltf_orientation"
// > "Scene" > "world" > parts. A target gets "TargetFace_Cardboard" at
// (0, 0.762, 0.0125) with a card mesh, "TargetFace_Back" behind it and a
// "NoShoot_Cardboard"; `withCard` false leaves the card nodes out.
inline std::shared_ptr<render::SceneNode> fakeModel(bool target, bool withCard = true)
{
    auto wrapper = render::SceneNode::create(QStringLiteral("glb_wrapper"));
    auto orientation = render::SceneNode::create(QStringLiteral("gltf_orientation"));
    orientation->setLocalTransform(render::gltfOrientationTransform());
    auto root = render::SceneNode::create(QStringLiteral("Scene"));
    auto world = render::SceneNode::create(QStringLiteral("world"));
    wrapper->addChild(orientation);
    orientation->addChild(root);
    root->addChild(world);
    auto stand = render::SceneNode::create(QStringLiteral("Stand"));
    stand->setMesh(boxMesh(0.3f, 1.0f));
    world->addChild(stand);
    if (target && withCard) {
        const glm::mat4 at = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.762f, 0.0125f));
        auto card = render::SceneNode::create(QStringLiteral("TargetFace_Cardboard"));
        card->setLocalTransform(at);
        card->setMesh(boxMesh(0.46f, 0.762f));
        auto back = render::SceneNode::create(QStringLiteral("TargetFace_Back"));
        back->setLocalTransform(at);
        back->setMesh(boxMesh(0.46f, 0.762f, -0.003f));
        auto noShoot = render::SceneNode::create(QStringLiteral("NoShoot_Cardboard"));
        world->addChild(card);
        world->addChild(back);
        world->addChild(noShoot);
    }
    return wrapper;
}

// Model, face card and picture loads that tests steer. Every address is
// answered with a fake model (a target for addresses holding "target")
// unless it is failing or held back.
class FakeViewportAssets : public ViewportAssets {
public:
    QHash<QString, int> modelCalls;
    QHash<QString, int> faceCardCalls;
    QHash<QString, int> textureCalls;
    QSet<QString> failingModels;
    QSet<QString> failingFaceCards;
    QSet<QString> failingTextures;
    // Loads of these addresses wait until the address leaves the set.
    QSet<QString> heldModels;
    // Models without their card nodes.
    QSet<QString> cardlessModels;
    // Called as a load starts, before it answers.
    std::function<void(const QString&)> onModelLoad;

    // What each pass asked to have ready.
    std::vector<AssetsToPrepare> prepared;
    void prepare(const AssetsToPrepare& assets) override { prepared.push_back(assets); }

    int totalModelCalls() const
    {
        int n = 0;
        for (int c : modelCalls)
            n += c;
        return n;
    }

    QCoro::Task<std::shared_ptr<render::SceneNode>> loadModel(QString address, QString) override
    {
        ++modelCalls[address];
        if (onModelLoad)
            onModelLoad(address);
        while (heldModels.contains(address))
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (failingModels.contains(address))
            throw render::AssetLoadError(("cannot read " + address).toStdString());
        co_return fakeModel(address.contains(QStringLiteral("target")), !cardlessModels.contains(address));
    }

    std::shared_ptr<render::SceneNode> loadFaceCard(const QString& path) override
    {
        ++faceCardCalls[path];
        if (failingFaceCards.contains(path))
            throw render::AssetLoadError(("cannot read " + path).toStdString());
        auto card = render::SceneNode::create(QStringLiteral("FaceCard"));
        card->setMesh(boxMesh(0.46f, 0.762f));
        return card;
    }

    std::shared_ptr<const render::Texture> loadTexture(const QString& path) override
    {
        ++textureCalls[path];
        if (failingTextures.contains(path))
            throw render::AssetLoadError(("the picture " + path + " cannot be decoded").toStdString());
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return std::make_shared<const render::Texture>(image);
    }
};

inline glm::vec3 originOf(const glm::mat4& m)
{
    return glm::vec3(m[3]);
}

// Whether every one of `props` has its node in the scene (its model loaded).
inline bool everyPropHasANode(const ViewportScene& scene, const std::vector<PropInstance>& props)
{
    for (const PropInstance& p : props) {
        if (!scene.propNode(p.id))
            return false;
    }
    return true;
}

// Whether `node` and all its ancestors up to (not including) `root` are
// visible.
inline bool shownUnder(const render::SceneNode& root, const render::SceneNode& node)
{
    for (const render::SceneNode* n = &node; n && n != &root; n = n->parent()) {
        if (!n->isVisible())
            return false;
    }
    return true;
}

} // namespace vellomar::test
