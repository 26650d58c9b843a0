/*
 * Declares what a registered action becomes: an object that keeps the id, action, context and
 * scriptable flag given at construction and only hands them back.
 */
#pragma once

#include "../icontext.h"

QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

namespace Core {

class CORE_EXPORT Command
{
public:
    Command(QtcStandInId id, QAction* action, const Context& context, bool scriptable);
    virtual ~Command();

    QtcStandInId id() const { return m_id; }
    QAction* action() const { return m_action; }
    Context context() const { return m_context; }
    bool isScriptable() const { return m_scriptable; }

private:
    QtcStandInId m_id;
    QAction* m_action;
    Context m_context;
    bool m_scriptable;
};

} // namespace Core
