/*
 * Resolves the ProgID given to setControl through a process-wide map of factories that
 * registerControl fills, and holds the created IUnknown until clear, the next setControl or
 * destruction releases it. Every setControl call is appended to a log before the lookup, so failed
 * attempts show up in setControlCalls too. QAxWidget adds only a count of live instances, raised
 * in its constructor and lowered in its destructor.
 */
#include "ActiveQt/qaxwidget.h"

#include <QMap>
#include <atomic>

namespace {

// A function-local static is built on first use, so a registration made during another static
// initialiser still finds the map ready.
QMap<QString, QAxStandIn::Factory>& factories()
{
    static QMap<QString, QAxStandIn::Factory> map;
    return map;
}

QStringList& calls()
{
    static QStringList list;
    return list;
}

std::atomic<int> g_liveWidgets{0};

GUID toGuid(const QUuid& u)
{
    GUID g;
    g.Data1 = u.data1;
    g.Data2 = u.data2;
    g.Data3 = u.data3;
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = u.data4[i];
    return g;
}

} // namespace

QAxBase::QAxBase() = default;

QAxBase::~QAxBase()
{
    clear();
}

bool QAxBase::setControl(const QString& control)
{
    calls().append(control);
    // Clearing first means a failed lookup or a null factory result leaves the base null with an
    // empty name instead of keeping the previous control.
    clear();
    auto it = factories().constFind(control);
    if (it == factories().constEnd())
        return false;
    // The factory's single reference is now owned here and is given back by clear.
    m_control = (*it)();
    if (!m_control)
        return false;
    m_name = control;
    return true;
}

QString QAxBase::control() const
{
    return m_name;
}

void QAxBase::clear()
{
    if (m_control) {
        // The member is nulled before Release so that anything the control's Release reaches finds
        // the base already empty and cannot release it a second time.
        IUnknown* c = m_control;
        m_control = nullptr;
        c->Release();
    }
    m_name.clear();
}

long QAxBase::queryInterface(const QUuid& uuid, void** iface) const
{
    if (!iface)
        return E_POINTER;
    *iface = nullptr;
    if (!m_control)
        return E_NOTIMPL;
    const GUID g = toGuid(uuid);
    return m_control->QueryInterface(g, iface);
}

QAxWidget::QAxWidget(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f)
{
    ++g_liveWidgets;
}

QAxWidget::~QAxWidget()
{
    --g_liveWidgets;
}

namespace QAxStandIn {

void registerControl(const QString& progId, Factory factory)
{
    factories().insert(progId, std::move(factory));
}

void unregisterControl(const QString& progId)
{
    factories().remove(progId);
}

QStringList setControlCalls()
{
    return calls();
}

void clearSetControlCalls()
{
    calls().clear();
}

int liveWidgets()
{
    return g_liveWidgets;
}

} // namespace QAxStandIn

#include "ActiveQt/moc_qaxwidget.cpp"
