/*
 * A file position for opening editors: path, line and column, defaulting to an empty path and
 * zeros.
 */
#pragma once

#include "filepath.h"

namespace Utils {

class QTCREATOR_UTILS_EXPORT Link
{
public:
    Link(const FilePath& filePath = FilePath(), int line = 0, int column = 0)
        : targetFilePath(filePath), targetLine(line), targetColumn(column)
    {
    }

    FilePath targetFilePath;
    int targetLine;
    int targetColumn;
};

} // namespace Utils
