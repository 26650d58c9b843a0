/*
 * A context is an ordered list of ids, either empty or holding one id; contains, size and at only
 * read it.
 */
#pragma once

#include "../utils/id.h"

#include <QList>

namespace Core {

class CORE_EXPORT Context
{
public:
    Context() = default;
    explicit Context(QtcStandInId c1) { m_ids.append(c1); }
    bool contains(QtcStandInId c) const { return m_ids.contains(c); }
    int size() const { return int(m_ids.size()); }
    QtcStandInId at(int i) const { return m_ids.at(i); }

private:
    QList<QtcStandInId> m_ids;
};

} // namespace Core
