#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

#include "render/offscreen_renderer.h"
#include "render/scene_graph.h"

namespace vellomar::test {

// One offscreen renderer for all GL tests of the binary (they run under Xvfb),
// released while the application object still exists.
inline render::OffscreenRenderer& offscreen()
{
    static render::OffscreenRenderer* r = nullptr;
    if (!r) {
        r = new render::OffscreenRenderer();
        qAddPostRoutine([] {
            delete r;
            r = nullptr;
        });
    }
    return *r;
}

inline std::shared_ptr<render::Material> colour(glm::vec4 c, bool opaque = true, bool twoSided = true)
{
    auto m = std::make_shared<render::Material>();
    m->baseColor = c;
    m->opaque = opaque;
    m->twoSided = twoSided;
    return m;
}

// A w x h rectangle in the z = `z` plane centred on (cx, cy), facing +z
// (counter-clockwise seen from +z).
inline std::shared_ptr<render::SceneNode> quad(float cx, float cy, float z, float w, float h,
                                               std::shared_ptr<render::Material> material)
{
    auto node = render::SceneNode::create();
    node->setMesh(render::makeMesh({{cx - w / 2, cy - h / 2, z}, {cx + w / 2, cy - h / 2, z}, {cx + w / 2, cy + h / 2, z},
                                    {cx - w / 2, cy + h / 2, z}},
                                   {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
                                   {0, 1, 2, 0, 2, 3}, std::move(material)));
    return node;
}

// The editor's camera looking from `eye` at `target`, 60 degrees high.
inline render::Camera camera(glm::vec3 eye, glm::vec3 target, float aspect)
{
    return {render::Camera::lookAt(eye, target, {0, 1, 0}),
            render::Camera::perspective(glm::radians(60.0f), aspect, 0.1f, 500.0f)};
}

// Share of pixels whose channels differ by more than `tolerance`.
inline double differingShare(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width(); ++i) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(int(p[i * 4 + c]) - int(q[i * 4 + c])) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return double(differing) / double(x.width() * x.height());
}

} // namespace vellomar::test
