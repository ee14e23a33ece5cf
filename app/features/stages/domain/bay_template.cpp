/*
 * Offers the fixed list of standard bays and builds Bay values in yards, either from a template
 * given in feet or from values a dialog has already checked.
 */
#include "features/stages/domain/bay_template.h"

namespace vellomar {

const std::vector<BayTemplate>& bayTemplates()
{
    // Built once on first call and shared by reference; sizes are in feet, so 75 by 120 becomes 25
    // by 40 yards.
    static const std::vector<BayTemplate> templates{
        {QStringLiteral("bay-std-25x40"), QStringLiteral("Standard 25\u00d740 yd"), 75.0, 120.0, 8.0},
        {QStringLiteral("bay-std-15x30"), QStringLiteral("Short Course 15\u00d730 yd"), 45.0, 90.0, 8.0},
        {QStringLiteral("bay-indoor-20x30"), QStringLiteral("Indoor 20\u00d730 yd"), 60.0, 90.0, 0.0},
    };
    return templates;
}

Bay bayFromTemplate(const BayTemplate& bayTemplate)
{
    return Bay{
        .widthYards = bayTemplate.widthFeet / 3.0,
        .depthYards = bayTemplate.depthFeet / 3.0,
        .bermHeightFeet = bayTemplate.bermHeightFeet,
        .unit = QStringLiteral("yards"),
    };
}

Bay customBay(double widthYards, double depthYards, double bermHeightFeet)
{
    return Bay{
        .widthYards = widthYards,
        .depthYards = depthYards,
        .bermHeightFeet = bermHeightFeet,
        .unit = QStringLiteral("yards"),
    };
}

} // namespace vellomar
