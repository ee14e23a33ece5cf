// Writes the application's built-in assets: a GLB model per built-in prop,
// the four face cards, the hard-cover overlay pictures, and a Qt resource
// file listing them. Run by the build: vellomar_assetgen <output folder>
// <licence text file>.
//
// Models are true to the catalogue's sizes: width along x, depth along z,
// height along y from the floor, centred on x and z. Each model's content sits
// under a node "world" turned half round about y, so that what is built facing
// +z here faces the shooter once the loader's own half turn is added. The
// loader also mirrors every model about its x axis for the view, so a model
// is built as the shooter sees it: +x on his right, as the pictures' u. Target
// models name their face card "TargetFace_Cardboard" (its origin at the
// card's bottom edge, its front towards +z) and the card's back
// "TargetFace_Back".
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTextStream>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "glb_writer.h"
#include "shapes.h"

using namespace vellomar::assetgen;

namespace {

// Conversion factors for feet and inches, used by portsFor for the wall ports.
constexpr float ftToM = 0.3048f;
constexpr float inToM = 0.0254f;

// ---------------------------------------------------------------- silhouettes

struct Silhouette {
    std::string name;
    float width;  // card width W
    float height; // card height H
    float headBottom; // fraction of H where the head starts (from the bottom)
    std::vector<glm::vec2> outline; // fractions of (W, H); x from -0.5 to 0.5, y from 0 to 1
    float standardBottom; // where the built-in card's bottom edge sits on a single target
};

Silhouette uspsa()
{
    // Outline points run counter-clockwise with y up: from the bottom-left corner across the
    // bottom, up the right side, over the head and down the left. standardBottom is 1.524 - 0.762
    // = 0.762, so the card's top edge sits at 1.524 m.
    return {"uspsa", 0.4612f, 0.762f, 0.8f,
            {{-0.333f, 0.0f}, {0.333f, 0.0f}, {0.5f, 0.2f}, {0.5f, 0.68f}, {0.333f, 0.8f}, {0.167f, 0.8f},
             {0.167f, 0.96f}, {0.12f, 1.0f}, {-0.12f, 1.0f}, {-0.167f, 0.96f}, {-0.167f, 0.8f}, {-0.333f, 0.8f},
             {-0.5f, 0.68f}, {-0.5f, 0.2f}},
            1.524f - 0.762f};
}

Silhouette ipsc()
{
    // As with uspsa, standardBottom puts the top edge at 1.524 m: 0.954 + 0.57.
    return {"ipsc", 0.4521f, 0.57f, 0.82f,
            {{-0.3f, 0.0f}, {0.3f, 0.0f}, {0.5f, 0.26f}, {0.5f, 0.66f}, {0.2f, 0.82f}, {0.2f, 1.0f}, {-0.2f, 1.0f},
             {-0.2f, 0.82f}, {-0.5f, 0.66f}, {-0.5f, 0.26f}},
            1.524f - 0.57f};
}

// Outline in metres, card-local: x across, y up from the bottom edge.
std::vector<glm::vec2> outlineMetres(const Silhouette& s, float yOffset = 0.0f)
{
    std::vector<glm::vec2> out;
    for (glm::vec2 p : s.outline)
        out.push_back({p.x * s.width, p.y * s.height + yOffset});
    return out;
}

// Picture coordinates (pixels, y down) of an outline point.
QPointF toPicture(const Silhouette&, glm::vec2 f, QSize size)
{
    // Maps x from -0.5..0.5 to 0..width and flips y, so fraction (0.5, 0.2) in a 512 × 846 picture
    // lands at (512, 676.8).
    return {(f.x + 0.5) * size.width(), (1.0 - f.y) * size.height()};
}

QPainterPath outlinePath(const Silhouette& s, QSize size)
{
    QPainterPath path;
    // Expects a non-empty outline; the closed path is the card's edge in pixels.
    path.moveTo(toPicture(s, s.outline[0], size));
    for (std::size_t i = 1; i < s.outline.size(); ++i)
        path.lineTo(toPicture(s, s.outline[i], size));
    path.closeSubpath();
    return path;
}

QSize pictureSize(const Silhouette& s)
{
    // Keeps the card's aspect ratio at a fixed width of 512 pixels: uspsa gives 512 × 846 (512 ×
    // 0.762 / 0.4612 ≈ 845.9), ipsc 512 × 646.
    return {512, int(std::lround(512.0 * s.height / s.width))};
}

QByteArray png(const QImage& image)
{
    // Encodes to PNG in memory through a QBuffer over the returned byte array.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The printed face of a card: its colour and the scoring zone lines.
QImage cardPicture(const Silhouette& s, bool noShoot)
{
    const QSize size = pictureSize(s);
    QImage img(size, QImage::Format_ARGB32);
    const QColor paper = noShoot ? QColor::fromRgbF(0.92f, 0.92f, 0.90f) : QColor::fromRgbF(0.66f, 0.52f, 0.34f);
    const QColor line = noShoot ? QColor::fromRgbF(0.70f, 0.70f, 0.68f) : QColor::fromRgbF(0.42f, 0.32f, 0.20f);
    img.fill(paper);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(line, 3.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double w = size.width(), h = size.height();
    // For uspsa head is 0.2, so the body A box spans 0.28h to 0.64h and the head A box 0.07h to
    // 0.16h.
    const double head = 1.0 - s.headBottom; // head height as a fraction, from the top
    // A zones: a box in the body and one in the head.
    p.drawRect(QRectF(w * 0.333, h * (head + 0.08), w * 0.334, h * 0.36));
    p.drawRect(QRectF(w * 0.42, h * head * 0.35, w * 0.16, h * head * 0.45));
    // C zone: the body outline drawn smaller about the body's centre.
    QPainterPath c = outlinePath(s, size);
    QTransform t;
    // Halfway between the head's bottom line and the picture's bottom edge, 0.6h for uspsa.
    const QPointF centre(w / 2, h * (head + (1 - head) / 2));
    t.translate(centre.x(), centre.y());
    t.scale(0.7, 0.72);
    t.translate(-centre.x(), -centre.y());
    QPainterPath body;
    body.addRect(QRectF(0, h * head, w, h * (1 - head)));
    // Only the part of the outline below the head line is shrunk, so the C line follows the body
    // and not the head.
    p.drawPath(t.map(c.intersected(body)));
    // The card's edge.
    p.setPen(QPen(line, 6.0));
    // The edge is drawn last and thicker, on top of the zone lines.
    p.drawPath(outlinePath(s, size));
    return img;
}

struct Pattern {
    // Used as the overlay's file name under assets/overlays.
    std::string id;
    // Covered region in picture fractions (x right, y down).
    std::function<QPainterPath(const Silhouette&, QSize)> region;
};

// Fractions give two corners with y down; e.g. (0, 0.5, 1, 1) on 512 × 846 is the rectangle from y
// 423 to 846, the lower half.
QPainterPath rectFraction(QSize size, double x0, double y0, double x1, double y1)
{
    QPainterPath path;
    path.addRect(QRectF(x0 * size.width(), y0 * size.height(), (x1 - x0) * size.width(), (y1 - y0) * size.height()));
    return path;
}

std::vector<Pattern> patterns()
{
    // A closed polygon through fraction points scaled to pixels; pts must be non-empty.
    auto poly = [](QSize size, std::vector<QPointF> pts) {
        QPainterPath path;
        path.moveTo(pts[0].x() * size.width(), pts[0].y() * size.height());
        for (std::size_t i = 1; i < pts.size(); ++i)
            path.lineTo(pts[i].x() * size.width(), pts[i].y() * size.height());
        path.closeSubpath();
        return path;
    };
    // Each region comes back as a pixel path with y down. 1 - headBottom is the head's bottom
    // line, so the shoulder patterns cover from there to 0.55 of the height, and head_only covers
    // everything below it, leaving only the head uncovered. Each diagonal pattern covers the
    // triangle below one diagonal.
    return {
        {"left_shoulder", [](const Silhouette& s, QSize z) { return rectFraction(z, 0, 1 - s.headBottom, 0.5, 0.55); }},
        {"right_shoulder", [](const Silhouette& s, QSize z) { return rectFraction(z, 0.5, 1 - s.headBottom, 1, 0.55); }},
        {"tuxedo",
         [](const Silhouette&, QSize z) { return rectFraction(z, 0, 0, 0.33, 1).united(rectFraction(z, 0.67, 0, 1, 1)); }},
        {"bottom_half", [](const Silhouette&, QSize z) { return rectFraction(z, 0, 0.5, 1, 1); }},
        {"bottom_third", [](const Silhouette&, QSize z) { return rectFraction(z, 0, 2.0 / 3.0, 1, 1); }},
        {"diagonal_left", [poly](const Silhouette&, QSize z) { return poly(z, {{0, 0}, {1, 1}, {0, 1}}); }},
        {"diagonal_right", [poly](const Silhouette&, QSize z) { return poly(z, {{1, 0}, {1, 1}, {0, 1}}); }},
        {"head_only", [](const Silhouette& s, QSize z) { return rectFraction(z, 0, 1 - s.headBottom, 1, 1); }},
    };
}

// Hard cover: the pattern's region inside the outline, painted black; the
// rest of the picture is transparent.
QImage overlayPicture(const Silhouette& s, const Pattern& pattern)
{
    const QSize size = pictureSize(s);
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Intersecting with the outline keeps the cover inside the card.
    const QPainterPath covered = pattern.region(s, size).intersected(outlinePath(s, size));
    // Alpha 240 leaves the cover slightly see-through; unpainted pixels stay fully transparent.
    p.fillPath(covered, QColor(24, 24, 24, 240));
    p.setPen(QPen(QColor(70, 70, 70, 255), 3.0));
    p.drawPath(covered);
    return img;
}

// ---------------------------------------------------------------- models

const glm::vec4 wood(0.55f, 0.42f, 0.28f, 1.0f);
// cardBack colours the edges and backs of scoring cards, whiteBack those of no-shoot cards.
const glm::vec4 darkWood(0.45f, 0.30f, 0.18f, 1.0f);
const glm::vec4 cardBack(0.58f, 0.46f, 0.30f, 1.0f);
const glm::vec4 whiteBack(0.84f, 0.84f, 0.82f, 1.0f);

glm::quat halfTurnY()
{
    // A half turn about y maps (x, y, z) to (-x, y, -z).
    return glm::angleAxis(float(M_PI), glm::vec3(0, 1, 0));
}

// Each Model owns one document whose single scene root is the "world" node; node() hangs
// everything under it unless given another parent, so the half turn applies to every part.
class Model {
public:
    Model()
    {
        GlbNode world;
        world.name = "world";
        world.rotation = halfTurnY();
        m_world = m_doc.addNode(world);
        m_doc.addSceneRoot(m_world);
    }

    // Adds a new material on each call; no two parts share one.
    int material(const std::string& name, glm::vec4 color, bool unlit = false, int texture = -1)
    {
        GlbMaterial m;
        m.name = name;
        m.baseColor = color;
        m.unlit = unlit;
        m.texture = texture;
        return m_doc.addMaterial(m);
    }

    // A node under "world" (or under `parent`) with one primitive per builder.
    int node(const std::string& name, std::vector<GlbPrimitive> prims, glm::vec3 translation = glm::vec3(0.0f),
             int parent = -1)
    {
        GlbNode n;
        n.name = name;
        n.translation = translation;
        // A node with no primitives gets no mesh and is only a group.
        if (!prims.empty())
            n.mesh = m_doc.addMesh(name, prims);
        const int id = m_doc.addNode(n);
        m_doc.addChild(parent < 0 ? m_world : parent, id);
        return id;
    }

    // A single-colour lit part.
    void part(const std::string& name, glm::vec4 color, const std::function<void(ShapeBuilder&)>& build)
    {
        // Here the colour goes on the material and the builder gets white; addCard and faceCard
        // instead give the card colour to the builder and white to the material.
        ShapeBuilder b(glm::vec4(1.0f));
        build(b);
        node(name, {b.take(material(name, color))});
    }

    GlbDocument& doc() { return m_doc; }

private:
    GlbDocument m_doc;
    int m_world = -1;
};

// A target card with its front at local z = 0, 3 mm thick, bottom edge at
// local y = 0: the "TargetFace_Cardboard" node at `origin` plus its
// "TargetFace_Back" just behind it. `cardName` and `backName` let combined
// props name extra cards differently.
void addCard(Model& m, const Silhouette& s, bool noShoot, glm::vec3 origin, const std::string& cardName,
             const std::string& backName, int texture)
{
    // The card's bounding box in metres, passed only to the front face's extrusion.
    const glm::vec4 rect(-s.width / 2, 0.0f, s.width / 2, s.height);
    const std::vector<glm::vec2> outline = outlineMetres(s);
    ShapeBuilder front;
    // From z = -0.003 to 0, so the card is 3 mm thick with its front at local z = 0. The three
    // flags differ between the front, edge and back calls, so each builder holds one of the card's
    // surfaces.
    front.extrude(outline, {1, 0, 0}, {0, 1, 0}, -0.003f, 0.0f, true, false, false, rect);
    ShapeBuilder edge(noShoot ? whiteBack : cardBack);
    edge.extrude(outline, {1, 0, 0}, {0, 1, 0}, -0.003f, 0.0f, false, false, true);
    const int frontMat = m.material(cardName + "_print", glm::vec4(1.0f), true, texture);
    const int edgeMat = m.material(cardName + "_edge", glm::vec4(1.0f), true);
    // Print and edge are two primitives of one node; the back is a separate node at the same
    // origin so it can carry its own name.
    m.node(cardName, {front.take(frontMat), edge.take(edgeMat)}, origin);
    ShapeBuilder back(noShoot ? whiteBack : cardBack);
    back.extrude(outline, {1, 0, 0}, {0, 1, 0}, -0.003f, 0.0f, false, true, false);
    m.node(backName, {back.take(m.material(backName, glm::vec4(1.0f), true))}, origin);
}

// Two stakes behind a card, from the floor to its middle, with a foot.
void addStand(Model& m, const std::string& name, float x, float zFront, float depth, float top)
{
    m.part(name, wood, [&](ShapeBuilder& b) {
        // E.g. singleTarget passes zFront 0.0095 and depth 0.022, so the stand spans z -0.0125 to
        // 0.0095, ending where the card's back face begins.
        const float zBack = zFront - depth;
        for (float sx : {-0.12f, 0.12f})
            b.box({x + sx - 0.0095f, 0.0f, zBack}, {x + sx + 0.0095f, top, zFront});
        // A foot 0.4 m wide and 4 cm high across the stand's full depth.
        b.box({x - 0.2f, 0.0f, zBack}, {x + 0.2f, 0.04f, zFront});
    });
}

int cardTexture(Model& m, const Silhouette& s, bool noShoot)
{
    return m.doc().addTexture(png(cardPicture(s, noShoot)));
}

QByteArray singleTarget(const Silhouette& s, bool noShoot)
{
    Model m;
    const float depth = 0.025f;
    // Centres the 25 mm depth on z = 0: the card's front at 0.0125, the stand's back at -0.0125.
    const float zFront = depth / 2;
    const int tex = cardTexture(m, s, noShoot);
    addCard(m, s, noShoot, {0.0f, s.standardBottom, zFront}, "TargetFace_Cardboard", "TargetFace_Back", tex);
    // The stand reaches 0.6 of the card's height; for uspsa 0.762 + 0.4572 = 1.2192 m.
    addStand(m, "Stand", 0.0f, zFront - 0.003f, depth - 0.003f, s.standardBottom + s.height * 0.6f);
    return m.doc().toGlb();
}

// A scoring stand at the back on the shooter's right and a no-shoot stand in
// front on his left (0.75 m deep in all). The double stack holds two scoring
// cards one above the other.
QByteArray combinedTarget(const Silhouette& s, bool doubleStack)
{
    Model m;
    const float depth = 0.75f, standDepth = 0.025f;
    // Half the difference between 0.54 m and the card width; for uspsa (0.54 - 0.4612) / 2 =
    // 0.0394, with the scoring card at +offset and the no-shoot at -offset.
    const float offset = (0.54f - s.width) / 2;
    // The back card's front is at -0.35 and the front card's at 0.375; each stand reaches 22 mm
    // behind its card's back, so the model spans z -0.375 to 0.375.
    const float backFront = -depth / 2 + standDepth;
    const float frontFront = depth / 2;
    const int scoreTex = cardTexture(m, s, false);
    const int noShootTex = cardTexture(m, s, true);
    const float top = 1.524f;
    // The scoring card's top sits at 1.524 m; the lower card of the double stack is a full card
    // height below it, for uspsa from 0 to 0.762.
    addCard(m, s, false, {offset, top - s.height, backFront}, "TargetFace_Cardboard", "TargetFace_Back", scoreTex);
    if (doubleStack)
        addCard(m, s, false, {offset, top - 2 * s.height, backFront}, "TargetFace_Cardboard_Lower",
                "TargetFace_Back_Lower", scoreTex);
    addStand(m, "Stand", offset, backFront - 0.003f, standDepth - 0.003f, top - s.height * 0.4f);
    // For uspsa the no-shoot card's bottom is 0.381 m with the double stack and 0.4191 m without.
    const float noShootBottom = doubleStack ? top - 1.5f * s.height : top - 1.45f * s.height;
    addCard(m, s, true, {-offset, noShootBottom, frontFront}, "NoShoot_Cardboard", "NoShoot_Back", noShootTex);
    addStand(m, "NoShoot_Stand", -offset, frontFront - 0.003f, standDepth - 0.003f, noShootBottom + s.height * 0.6f);
    return m.doc().toGlb();
}

QByteArray popper(float width, float height)
{
    Model m;
    // Scale factors against the standard popper's 0.305 × 1.067 m, so the mini popper is the same
    // shape stretched to its own size.
    const float sx = width / 0.305f, sy = height / 1.067f;
    const float baseH = 0.05f * sy;
    const float r = 0.1525f * sx;
    // The head's radius is half the width and its top touches the full height.
    const float headY = height - r;
    // The stem runs from 0.1 wide at the base to 0.15 wide at the neck, scaled by sx, the neck
    // 1.15 radii below the head's centre.
    std::vector<glm::vec2> outline{{-0.05f * sx, baseH}, {0.05f * sx, baseH}, {0.075f * sx, headY - r * 1.15f}};
    // The head: most of a circle, open at the bottom where the neck joins.
    for (glm::vec2 p : arc({0.0f, headY}, r, float(-M_PI / 2 + 0.3), float(3 * M_PI / 2 - 0.3), 28))
        outline.push_back(p);
    // The arc runs counter-clockwise from just right of the bottom round to just left of it,
    // leaving a 0.6 rad gap; this point closes the stem's left side.
    outline.push_back({-0.075f * sx, headY - r * 1.15f});
    // The plate is 13 mm thick, centred on z = 0.
    m.part("Popper_Plate", {0.80f, 0.80f, 0.78f, 1.0f},
           [&](ShapeBuilder& b) { b.extrude(outline, {1, 0, 0}, {0, 1, 0}, -0.0065f, 0.0065f); });
    m.part("Popper_Base", {0.30f, 0.30f, 0.32f, 1.0f}, [&](ShapeBuilder& b) {
        // A 51 mm deep plinth as wide as the plate, then a narrower riser up to baseH.
        b.box({-width / 2, 0.0f, -0.0255f}, {width / 2, baseH * 0.5f, 0.0255f});
        b.box({-0.06f * sx, baseH * 0.5f, -0.015f}, {0.06f * sx, baseH, 0.015f});
    });
    return m.doc().toGlb();
}

void barrelAt(Model& m, const std::string& name, float y0, float h)
{
    const float r = 0.292f;
    // The body's radius is 4 mm less than the hoops', so the hoops stand proud of it.
    m.part(name, {0.16f, 0.32f, 0.62f, 1.0f}, [&](ShapeBuilder& b) { b.cylinder({0, y0, 0}, r - 0.004f, h, 32); });
    m.part(name + "_Hoops", {0.12f, 0.24f, 0.48f, 1.0f}, [&](ShapeBuilder& b) {
        // Four 2 cm hoops, each centred at its fraction of the barrel's height.
        for (float f : {0.02f, 0.33f, 0.64f, 0.96f})
            b.cylinder({0, y0 + h * f - 0.01f, 0}, r, 0.02f, 32, false);
    });
}

QByteArray barrel(int count, float totalHeight)
{
    Model m;
    // Stacked barrels of equal height; barrel(2, 1.772) gives two of 0.886 m, the second starting
    // at y 0.886.
    const float h = totalHeight / float(count);
    for (int i = 0; i < count; ++i)
        barrelAt(m, "Barrel_" + std::to_string(i + 1), h * float(i), h);
    return m.doc().toGlb();
}

QByteArray faultLine(float length)
{
    Model m;
    m.part("FaultLine", {0.82f, 0.16f, 0.10f, 1.0f}, [&](ShapeBuilder& b) {
        // A 51 mm square bar centred on the origin in x and z.
        b.box({-length / 2, 0.0f, -0.0255f}, {length / 2, 0.051f, 0.0255f});
    });
    return m.doc().toGlb();
}

QByteArray shootingBox(float side)
{
    Model m;
    // Boards 45 mm wide and 13 mm high; a is half the side.
    const float s = 0.045f, h = 0.013f, a = side / 2;
    m.part("ShootingBox", {0.95f, 0.95f, 0.92f, 1.0f}, [&](ShapeBuilder& b) {
        b.box({-a, 0, -a}, {a, h, -a + s});
        b.box({-a, 0, a - s}, {a, h, a});
        // The side boards are shortened by s at each end so they don't overlap the front and back
        // boards.
        b.box({-a, 0, -a + s}, {-a + s, h, a - s});
        b.box({a - s, 0, -a + s}, {a, h, a - s});
    });
    return m.doc().toGlb();
}

QByteArray chair()
{
    Model m;
    const float w = 0.432f, d = 0.432f, h = 0.864f, seat = 0.45f, leg = 0.03f;
    m.part("Chair", darkWood, [&](ShapeBuilder& b) {
        // Four 3 cm square legs stop under the 3 cm seat board, whose top is at 0.45 m.
        for (float x : {-w / 2, w / 2 - leg})
            for (float z : {-d / 2, d / 2 - leg})
                b.box({x, 0, z}, {x + leg, seat - 0.03f, z + leg});
        b.box({-w / 2, seat - 0.03f, -d / 2}, {w / 2, seat, d / 2});
        // The back rest on the +z side.
        for (float x : {-w / 2, w / 2 - leg})
            b.box({x, seat, d / 2 - leg}, {x + leg, h, d / 2});
        // The back rest's top rail, then a lower one 12 to 18 cm above the seat.
        b.box({-w / 2, h - 0.16f, d / 2 - 0.02f}, {w / 2, h, d / 2});
        b.box({-w / 2, seat + 0.12f, d / 2 - 0.02f}, {w / 2, seat + 0.18f, d / 2});
    });
    return m.doc().toGlb();
}

QByteArray table()
{
    Model m;
    const float s = 0.864f, h = 0.737f, leg = 0.05f, top = 0.03f;
    m.part("Table", darkWood, [&](ShapeBuilder& b) {
        b.box({-s / 2, h - top, -s / 2}, {s / 2, h, s / 2});
        // Legs are 5 cm square, set 2 cm in from the top's edges.
        for (float x : {-s / 2 + 0.02f, s / 2 - 0.02f - leg})
            for (float z : {-s / 2 + 0.02f, s / 2 - 0.02f - leg})
                b.box({x, 0, z}, {x + leg, h - top, z + leg});
    });
    return m.doc().toGlb();
}

QByteArray startMarkers()
{
    Model m;
    const float w = 0.724f, d = 0.216f, h = 0.076f;
    const float footW = 0.11f;
    m.part("StartMarkers", {0.95f, 0.78f, 0.10f, 1.0f}, [&](ShapeBuilder& b) {
        // Two footprints centred at x = ±(0.362 - 0.055) = ±0.307.
        for (float cx : {-w / 2 + footW / 2, w / 2 - footW / 2}) {
            // A foot print: rounded toe towards -z (downrange), heel at +z.
            std::vector<glm::vec2> outline;
            // The toe: a half circle of radius 0.055 centred at v 0.053, reaching v = d/2 = 0.108.
            for (glm::vec2 p : arc({0.0f, d / 2 - footW / 2}, footW / 2, 0.0f, float(M_PI), 10))
                outline.push_back({cx + p.x, p.y});
            // The heel: a smaller half circle of radius 0.044 centred at v -0.064, reaching v =
            // -0.108, so the print spans the full depth d.
            for (glm::vec2 p : arc({0.0f, -d / 2 + footW * 0.4f}, footW * 0.4f, float(M_PI), float(2 * M_PI), 10))
                outline.push_back({cx + p.x, p.y});
            // In the floor plane: u = x, v = -z, swept up along y.
            b.extrude(outline, {1, 0, 0}, {0, 0, -1}, 0.0f, h);
        }
    });
    return m.doc().toGlb();
}

QByteArray stompPad()
{
    Model m;
    const float s = 0.61f, h = 0.063f;
    // A 61 cm square base up to 5 cm, topped by a 13 mm layer inset 3 cm on each side.
    m.part("StompPad", {0.12f, 0.12f, 0.13f, 1.0f}, [&](ShapeBuilder& b) { b.box({-s / 2, 0, -s / 2}, {s / 2, h - 0.013f, s / 2}); });
    m.part("StompPad_Top", {0.35f, 0.36f, 0.38f, 1.0f},
           [&](ShapeBuilder& b) { b.box({-s / 2 + 0.03f, h - 0.013f, -s / 2 + 0.03f}, {s / 2 - 0.03f, h, s / 2 - 0.03f}); });
    return m.doc().toGlb();
}

struct Port {
    float cx, cy, w, h; // centre and size, metres
};

// A wall panel between two posts, with rectangular ports cut through it.
QByteArray wall(float width, const std::vector<Port>& ports)
{
    Model m;
    // Fixed height of 2.438 m; 38 mm posts and a 12 mm sheet.
    const float height = 2.438f, depth = 0.051f, post = 0.038f, sheet = 0.012f;
    m.part("Wall_Posts", wood, [&](ShapeBuilder& b) {
        b.box({-width / 2, 0, -depth / 2}, {-width / 2 + post, height, depth / 2});
        b.box({width / 2 - post, 0, -depth / 2}, {width / 2, height, depth / 2});
    });
    m.part("Wall_Panel", {0.88f, 0.86f, 0.80f, 1.0f}, [&](ShapeBuilder& b) {
        // Split the sheet into columns at the ports' edges and fill each
        // column around the ports it crosses.
        const float x0 = -width / 2 + post, x1 = width / 2 - post;
        std::vector<float> xs{x0, x1};
        for (const Port& p : ports) {
            xs.push_back(p.cx - p.w / 2);
            xs.push_back(p.cx + p.w / 2);
        }
        // E.g. a 1.219 m wall with one centred 0.6096 m port gives boundaries -0.5715, -0.3048,
        // 0.3048 and 0.5715, so three columns.
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const float a = xs[i], c = xs[i + 1];
            // Skips columns under 0.1 mm wide, such as those between equal port edges.
            if (c - a < 1e-4f)
                continue;
            const float mid = (a + c) / 2;
            std::vector<std::pair<float, float>> gaps;
            for (const Port& p : ports) {
                // The column's midpoint decides which ports it crosses; boundaries lie on port
                // edges, so a column lies wholly inside or wholly outside each port's span.
                if (mid > p.cx - p.w / 2 && mid < p.cx + p.w / 2)
                    gaps.push_back({p.cy - p.h / 2, p.cy + p.h / 2});
            }
            std::sort(gaps.begin(), gaps.end());
            float y = 0.0f;
            // Gaps are sorted by bottom and the sheet is filled up to each one; y keeps the
            // highest top seen, so overlapping gaps leave no sliver. In the example the middle
            // column gets boxes from 0 to 0.9144 and from 1.524 to 2.438.
            for (auto [g0, g1] : gaps) {
                if (g0 > y)
                    b.box({a, y, -sheet / 2}, {c, g0, sheet / 2});
                y = std::max(y, g1);
            }
            if (y < height)
                b.box({a, y, -sheet / 2}, {c, height, sheet / 2});
        }
    });
    // Walls without ports get no trim part.
    if (!ports.empty()) {
        m.part("Wall_PortTrim", {0.30f, 0.30f, 0.30f, 1.0f}, [&](ShapeBuilder& b) {
            const float t = 0.02f;
            for (const Port& p : ports) {
                const float l = p.cx - p.w / 2, r = p.cx + p.w / 2, bo = p.cy - p.h / 2, to = p.cy + p.h / 2;
                // A 2 cm frame round each port on both faces of the sheet, 4 mm thick.
                for (float z : {-1.0f, 1.0f}) {
                    const float z0 = z * sheet / 2, z1 = z * (sheet / 2 + 0.004f);
                    b.box({l - t, bo - t, z0}, {r + t, bo, z1});
                    b.box({l - t, to, z0}, {r + t, to + t, z1});
                    b.box({l - t, bo, z0}, {l, to, z1});
                    b.box({r, bo, z0}, {r + t, to, z1});
                }
            }
        });
    }
    return m.doc().toGlb();
}

QByteArray faceCard(const Silhouette& s, bool noShoot)
{
    // Built without Model, so there is no "world" node or half turn; the single node is the scene
    // root.
    GlbDocument doc;
    const int tex = doc.addTexture(png(cardPicture(s, noShoot)));
    // Aggregate order is name, colour, texture, doubleSided, unlit, blend, so both materials are
    // unlit and single-sided.
    GlbMaterial print{"card_print", glm::vec4(1.0f), tex, false, true, false};
    GlbMaterial back{"card_back", noShoot ? whiteBack : cardBack, -1, false, true, false};
    const int printMat = doc.addMaterial(print), backMat = doc.addMaterial(back);
    // Offset by -H/2 so the card is centred on its origin vertically as well as across.
    const std::vector<glm::vec2> outline = outlineMetres(s, -s.height / 2);
    const glm::vec4 rect(-s.width / 2, -s.height / 2, s.width / 2, s.height / 2);
    ShapeBuilder front;
    // 1.5 mm thick with the front at z = 0; back and edge share one builder and one material.
    front.extrude(outline, {1, 0, 0}, {0, 1, 0}, -0.0015f, 0.0f, true, false, false, rect);
    ShapeBuilder rest(glm::vec4(1.0f));
    rest.extrude(outline, {1, 0, 0}, {0, 1, 0}, -0.0015f, 0.0f, false, true, true);
    GlbNode card;
    card.name = "FaceCard";
    card.mesh = doc.addMesh("FaceCard", {front.take(printMat), rest.take(backMat)});
    doc.addSceneRoot(doc.addNode(card));
    return doc.toGlb();
}

// ---------------------------------------------------------------- output

struct Output {
    QString root;
    QStringList files;

    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = root + QLatin1Char('/') + relative;
        // Creates missing folders first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit; any failure
        // stops the whole run with exit code 1.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            std::fprintf(stderr, "assetgen: cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        // Records the relative path, in write order, for the resource file.
        files << relative;
    }
};

std::vector<Port> portsFor(const std::string& kind, float width)
{
    const float i24 = 24 * inToM, i36 = 36 * inToM, i18 = 18 * inToM, i12 = 12 * inToM;
    // 4 ft = 1.2192 m, the port centre height for most kinds.
    const float centreY = 4 * ftToM;
    if (kind == "center_24x24")
        return {{0, centreY, i24, i24}};
    if (kind == "center_24x36")
        return {{0, centreY, i24, i36}};
    // 36 in wide and 12 in tall, centred at 4.25 ft (1.2954 m).
    if (kind == "horizontal_12x36")
        return {{0, 4.25f * ftToM, i36, i12}};
    // Bottom edge at 1 ft: centre at 0.3048 + 0.2286 = 0.5334 m.
    if (kind == "low_24x18")
        return {{0, 1 * ftToM + i18 / 2, i24, i18}};
    if (kind == "vertical_18x36")
        return {{0, centreY, i18, i36}};
    // Ports centred a quarter of the width either side; on the 8 ft wall at ±0.6095 m.
    if (kind == "two_24x24")
        return {{-width / 4, centreY, i24, i24}, {width / 4, centreY, i24, i24}};
    // An unknown kind gives a wall without ports.
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vellomar_assetgen <output folder> <licence text>\n");
        return 2;
    }
    // Set before the application object exists, so running needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Output out{QString::fromLocal8Bit(argv[1]), {}};
    const Silhouette us = uspsa(), ip = ipsc();

    out.write("assets/props/uspsa-target-brown.glb", singleTarget(us, false));
    out.write("assets/props/uspsa-target-white.glb", singleTarget(us, true));
    out.write("assets/props/ipsc-target-brown.glb", singleTarget(ip, false));
    out.write("assets/props/ipsc-target-white.glb", singleTarget(ip, true));
    out.write("assets/props/uspsa_target_double_stack_noshoot.glb", combinedTarget(us, true));
    out.write("assets/props/uspsa_target_noshoot_partial.glb", combinedTarget(us, false));
    out.write("assets/props/ipsc_target_double_stack_noshoot.glb", combinedTarget(ip, true));
    out.write("assets/props/ipsc_target_noshoot_partial.glb", combinedTarget(ip, false));
    out.write("assets/props/steel-popper-standard.glb", popper(0.305f, 1.067f));
    out.write("assets/props/steel-mini-popper.glb", popper(0.203f, 0.61f));
    out.write("assets/props/barrel-55gal.glb", barrel(1, 0.889f));
    out.write("assets/props/barrel-stack-55gal.glb", barrel(2, 1.772f));
    const std::pair<const char*, float> faults[] = {{"1ft", 0.305f}, {"2ft", 0.61f}, {"3ft", 0.914f},
                                                    {"4ft", 1.219f}, {"6ft", 1.829f}, {"8ft", 2.438f}};
    for (auto [suffix, length] : faults)
        out.write(QStringLiteral("assets/props/fault-line-%1.glb").arg(QLatin1String(suffix)), faultLine(length));
    out.write("assets/props/shooting-box-3x3.glb", shootingBox(0.914f));
    out.write("assets/props/shooting-box-4x4.glb", shootingBox(1.219f));
    out.write("assets/props/chair-brown.glb", chair());
    out.write("assets/props/square-table-brown.glb", table());
    out.write("assets/props/start-markers.glb", startMarkers());
    out.write("assets/props/stomp-pad-24x24.glb", stompPad());

    const std::pair<const char*, float> lengths[] = {
        {"2ft", 0.61f}, {"4ft", 1.219f}, {"6ft", 1.829f}, {"8ft", 2.438f}, {"12ft", 3.658f}};
    for (auto [len, width] : lengths)
        out.write(QStringLiteral("assets/props/wall-%1.glb").arg(QLatin1String(len)), wall(width, {}));
    const std::pair<const char*, std::vector<const char*>> ported[] = {
        {"4ft", {"center_24x24", "center_24x36", "horizontal_12x36", "low_24x18", "vertical_18x36"}},
        {"6ft", {"center_24x24", "center_24x36", "horizontal_12x36", "low_24x18", "vertical_18x36"}},
        {"8ft", {"center_24x24", "center_24x36", "horizontal_12x36", "low_24x18", "two_24x24", "vertical_18x36"}},
        {"12ft", {"center_24x24", "center_24x36", "horizontal_12x36", "low_24x18", "two_24x24", "vertical_18x36"}}};
    for (const auto& [len, kinds] : ported) {
        float width = 0;
        // Looks the width up by length name in lengths; every name used here is there.
        for (auto [l, w] : lengths)
            if (std::string(l) == len)
                width = w;
        for (const char* kind : kinds) {
            QString id = QStringLiteral("wall-%1-%2").arg(QLatin1String(len), QLatin1String(kind));
            // Hyphens replace underscores in the file name only, e.g. wall-4ft-center-24x24.glb;
            // portsFor still gets the kind with underscores.
            id.replace(QLatin1Char('_'), QLatin1Char('-'));
            out.write(QStringLiteral("assets/props/%1.glb").arg(id), wall(width, portsFor(kind, width)));
        }
    }

    // Each silhouette gets its two face cards and one overlay per pattern, under its name.
    for (const Silhouette* s : {&us, &ip}) {
        const QString name = QString::fromStdString(s->name);
        out.write(QStringLiteral("assets/faces/%1-target-face.glb").arg(name), faceCard(*s, false));
        out.write(QStringLiteral("assets/faces/%1-noshoot-face.glb").arg(name), faceCard(*s, true));
        for (const Pattern& p : patterns())
            out.write(QStringLiteral("assets/overlays/%1/%2.png").arg(name, QString::fromStdString(p.id)),
                      png(overlayPicture(*s, p)));
    }

    QString qrc;
    QTextStream qs(&qrc);
    qs << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString& f : out.files)
        qs << "  <file>" << f << "</file>\n";
    // The licence file is not copied; its entry names the file's absolute path under the alias
    // assets/legal/eula.md.
    qs << "  <file alias=\"assets/legal/eula.md\">" << QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()
       << "</file>\n";
    qs << "</qresource>\n</RCC>\n";
    // Flushes the stream's buffer into qrc before it is read.
    qs.flush();
    // Written last, after the file list has been read, so the resource file does not list itself;
    // its entries are relative to the output folder it sits in.
    out.write("builtin_assets.qrc", qrc.toUtf8());
    return 0;
}
