#pragma once

#include "../qtcreator_standin_global.h"

#include <QObject>
#include <QStringList>

#if KESTRUNE_QTC_VERSION >= 170000
#include "../utils/result.h"
#endif

namespace ExtensionSystem {

// The plug-in base. Its set of virtuals follows the host version:
// initialize(arguments, errorString) up to 16.x, initialize(arguments) with
// a result value from 17 on, a default initialize() without arguments from
// 10 on, and a pure extensionsInitialized() in the old hosts.
class EXTENSIONSYSTEM_EXPORT IPlugin : public QObject
{
    Q_OBJECT

public:
    enum ShutdownFlag { SynchronousShutdown, AsynchronousShutdown };

    IPlugin();
    ~IPlugin() override;

#if KESTRUNE_QTC_VERSION >= 170000
    virtual Utils::Result<> initialize(const QStringList& arguments);
#elif KESTRUNE_QTC_VERSION >= 100000
    virtual bool initialize(const QStringList& arguments, QString* errorString);
#else
    virtual bool initialize(const QStringList& arguments, QString* errorString) = 0;
#endif
#if KESTRUNE_QTC_VERSION >= 100000
    virtual void initialize() {}
#endif
#if KESTRUNE_QTC_VERSION >= 100000
    virtual void extensionsInitialized() {}
#else
    virtual void extensionsInitialized() = 0;
#endif
    virtual bool delayedInitialize() { return false; }
    virtual ShutdownFlag aboutToShutdown() { return SynchronousShutdown; }

signals:
    void asynchronousShutdownFinished();
};

} // namespace ExtensionSystem
