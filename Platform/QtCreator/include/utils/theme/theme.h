#pragma once

#include "../../qtcreator_standin_global.h"

#include <QColor>
#include <functional>

namespace Utils {

class QTCREATOR_UTILS_EXPORT Theme
{
public:
    // The roles differ between host versions; the stand-in answers any number.
    enum Color : int {};

    Theme();
    virtual ~Theme();

    QColor color(Color role) const;

    // Stand-in: the palette, as a function of the role number.
    void setColorFunction(std::function<QColor(int)> colorOfRole);

private:
    std::function<QColor(int)> m_colorOfRole;
};

QTCREATOR_UTILS_EXPORT Theme* creatorTheme();
QTCREATOR_UTILS_EXPORT void setCreatorTheme(Theme* theme);

} // namespace Utils
