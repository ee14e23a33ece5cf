/*
 * Gives the data-layer tests gtest printers for Qt strings and stage scenes, so failed
 * expectations show readable values. It also has helpers that write and read files byte for byte
 * and build sample PNG data and stage scenes. Each printer sits in the namespace of the type it
 * prints, because gtest finds PrintTo by argument-dependent lookup.
 */
#pragma once

// Small helpers of the data-layer tests: readable QString output in gtest
// failures, raw file access, and sample documents.

#include "features/stages/domain/stage_scene.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// QT_BEGIN_NAMESPACE places these overloads in whatever namespace Qt was built in, so lookup finds
// them beside QString and QStringList.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
// Items are joined with comma and space inside brackets, so an empty list prints as [].
inline void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace vellomar {
inline void PrintTo(const StageScene& value, std::ostream* os) { *os << toDebugString(value).toStdString(); }
} // namespace vellomar

namespace vellomar::test {

// Missing parent directories are made first, so tests can write into a fresh temporary tree.
// ASSERT_TRUE only returns from this void helper on failure, so the caller carries on unless it
// checks for a fatal failure.
inline void writeRaw(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
inline QByteArray readRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A real PNG picture of a few pixels.
inline QByteArray samplePng()
{
    // 12 by 8 pixels of one colour, encoded through an in-memory buffer, so no file is touched.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A stage with `propCount` numbered targets, each with one face.
inline StageScene sampleScene(const QString& name, int propCount = 3)
{
    // Author and tags are set over the defaults, so round-trip tests see non-default values.
    StageScene scene = defaultScene(name);
    scene.authorName = QStringLiteral("Dana Whit");
    scene.tags = {QStringLiteral("speed"), QStringLiteral("steel")};
    for (int i = 0; i < propCount; ++i) {
        PropInstance prop;
        prop.id = QStringLiteral("prop-%1").arg(i);
        prop.libraryPropId = QStringLiteral("uspsa-target-brown");
        // For i = 2 this gives x 0.5, y -3.0, rotation 30 degrees, number T3 and ids prop-2 and
        // face-2.
        prop.x = 0.25 * i;
        prop.y = -1.5 * i;
        prop.rotationDegrees = 15.0 * (i % 24);
        prop.propNumber = QStringLiteral("T%1").arg(i + 1);
        TargetFace face;
        face.id = QStringLiteral("face-%1").arg(i);
        // Only i = 4, 9, 14 and so on get a no-shoot face, so with the default three props every
        // face is paper.
        face.type = i % 5 == 4 ? TargetFaceType::noShoot : TargetFaceType::paper;
        face.heightMeters = 0.9;
        prop.faces.push_back(face);
        scene.objects.push_back(prop);
    }
    return scene;
}

} // namespace vellomar::test
