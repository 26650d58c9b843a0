#pragma once

#include "../qtcreator_standin_global.h"

#include <QList>
#include <QObject>

namespace ExtensionSystem {

// The host's object pool (stand-in: a list of guarded pointers).
class EXTENSIONSYSTEM_EXPORT PluginManager
{
public:
    static void addObject(QObject* object);
    static void removeObject(QObject* object);
    static QList<QObject*> allObjects();
};

} // namespace ExtensionSystem
