/*
 * Implements the plug-in base and the object pool. From host 10 on, the argument-taking initialize
 * calls the argumentless one and always reports success. The pool holds guarded pointers, so
 * objects deleted elsewhere drop out of allObjects, and resetHost empties the pool through
 * clearObjectPool.
 */
#include "extensionsystem/iplugin.h"
#include "extensionsystem/pluginmanager.h"

#include <QPointer>

namespace ExtensionSystem {

IPlugin::IPlugin() = default;
IPlugin::~IPlugin() = default;

#if KESTRUNE_QTC_VERSION >= 170000
Utils::Result<> IPlugin::initialize(const QStringList&)
{
    initialize();
    return Utils::ResultOk;
}
#elif KESTRUNE_QTC_VERSION >= 100000
bool IPlugin::initialize(const QStringList&, QString*)
{
    initialize();
    return true;
}
#endif

static QList<QPointer<QObject>>& pool()
{
    static QList<QPointer<QObject>> objects;
    return objects;
}

void PluginManager::addObject(QObject* object)
{
    if (object)
        pool().append(object);
}

void PluginManager::removeObject(QObject* object)
{
    pool().removeAll(object);
}

QList<QObject*> PluginManager::allObjects()
{
    QList<QObject*> live;
    // Guards of destroyed objects stay in the pool until it is cleared; only live objects are
    // returned.
    for (const QPointer<QObject>& p : pool())
        if (p)
            live.append(p.data());
    return live;
}

} // namespace ExtensionSystem

namespace QtCreatorStandIn {
// Used by Core's resetHost.
Q_DECL_EXPORT void clearObjectPool()
{
    ExtensionSystem::pool().clear();
}
} // namespace QtCreatorStandIn

#include "extensionsystem/moc_iplugin.cpp"
