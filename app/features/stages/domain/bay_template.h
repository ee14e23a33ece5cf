#pragma once

#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <vector>

namespace vellomar {

// A standard bay offered when a stage is created or its bay changed; a
// constant, never stored.
struct BayTemplate {
    QString id{};
    QString name{};
    double widthFeet = 0.0;
    double depthFeet = 0.0;
    double bermHeightFeet = 0.0;

    bool operator==(const BayTemplate&) const = default;
};

// The templates in the order the dialogs offer them; the first is selected
// when a dialog opens.
const std::vector<BayTemplate>& bayTemplates();

// The template's bay in yards (feet / 3), its berm as given, unit "yards".
Bay bayFromTemplate(const BayTemplate& bayTemplate);

// A bay with exactly these values and unit "yards"; checks nothing (the
// dialogs validate first).
Bay customBay(double widthYards, double depthYards, double bermHeightFeet);

} // namespace vellomar
