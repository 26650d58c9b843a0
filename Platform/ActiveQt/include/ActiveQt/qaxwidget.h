// Linux stand-in for ActiveQt's container widget. setControl resolves a
// ProgID through a registry of control factories that tests fill.
#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>

#include <unknwn.h>

#if defined(AXCONTAINER_STANDIN_LIBRARY)
#define AXCONTAINER_STANDIN_EXPORT Q_DECL_EXPORT
#else
#define AXCONTAINER_STANDIN_EXPORT Q_DECL_IMPORT
#endif

class AXCONTAINER_STANDIN_EXPORT QAxBase
{
public:
    QAxBase();
    virtual ~QAxBase();

    bool setControl(const QString& control);
    QString control() const;
    void clear();
    bool isNull() const { return m_control == nullptr; }
    // The control's QueryInterface: *iface is null unless it answers S_OK.
    long queryInterface(const QUuid& uuid, void** iface) const;

private:
    IUnknown* m_control = nullptr;
    QString m_name;
};

class AXCONTAINER_STANDIN_EXPORT QAxWidget : public QWidget, public QAxBase
{
    Q_OBJECT

public:
    explicit QAxWidget(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~QAxWidget() override;
};

namespace QAxStandIn {

// Creates the control: its IUnknown with one reference, or null.
using Factory = std::function<IUnknown*()>;

AXCONTAINER_STANDIN_EXPORT void registerControl(const QString& progId, Factory factory);
AXCONTAINER_STANDIN_EXPORT void unregisterControl(const QString& progId);
AXCONTAINER_STANDIN_EXPORT QStringList setControlCalls();
AXCONTAINER_STANDIN_EXPORT void clearSetControlCalls();
// QAxWidgets alive now.
AXCONTAINER_STANDIN_EXPORT int liveWidgets();

} // namespace QAxStandIn
