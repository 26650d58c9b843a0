#pragma once

#include "../qtcreator_standin_global.h"

#include <QByteArray>
#include <QString>

// The host's id type: Core::Id up to 4.x, Utils::Id from 5.0 on.
#if KESTRUNE_QTC_VERSION < 50000
namespace Core {
#else
namespace Utils {
#endif

class QTCREATOR_UTILS_EXPORT Id
{
public:
    Id() = default;
    Id(const char* name);
    static Id fromString(const QString& name);

    QByteArray name() const { return m_name; }
    QString toString() const { return QString::fromUtf8(m_name); }
    bool isValid() const { return !m_name.isEmpty(); }
    bool operator==(const Id& other) const { return m_name == other.m_name; }
    bool operator!=(const Id& other) const { return m_name != other.m_name; }

private:
    QByteArray m_name;
};

} // namespace

// The stand-in's own name for whichever id type this host version has.
#if KESTRUNE_QTC_VERSION < 50000
using QtcStandInId = Core::Id;
#else
using QtcStandInId = Utils::Id;
#endif
