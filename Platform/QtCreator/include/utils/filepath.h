/*
 * Wraps a path string. Equality compares the stored strings exactly, so two spellings of one file
 * differ.
 */
#pragma once

#include "../qtcreator_standin_global.h"

#include <QString>

namespace Utils {

class QTCREATOR_UTILS_EXPORT FilePath
{
public:
    FilePath() = default;
    static FilePath fromString(const QString& path);
    QString toString() const { return m_path; }
    bool operator==(const FilePath& other) const { return m_path == other.m_path; }

private:
    QString m_path;
};

} // namespace Utils
