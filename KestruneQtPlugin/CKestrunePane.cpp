/*
 * Output pane showing one widget in the host's output area. instance keeps a single pane per
 * process, built on its first call; outputWidget reparents the widget into the host, after which
 * the guarded pointer follows its deletion there. Name and priority are set in the constructor or
 * answered by overrides, per host version.
 */
#include "CKestrunePane.h"

#include <QMessageLogger>

namespace Kestrune {
namespace Internal {

static CKestrunePane* s_pane = nullptr;

CKestrunePane* CKestrunePane::instance(QWidget* widget)
{
    // Only the first call's widget is used: later calls return the existing pane with the widget
    // it already holds.
    if (!s_pane)
        s_pane = new CKestrunePane(widget, nullptr);
    return s_pane;
}

CKestrunePane::CKestrunePane(QWidget* widget, QObject* parent) : Core::IOutputPane(parent), m_widget(widget)
{
#if KESTRUNE_HOST_PANE_SETTERS
    setDisplayName(tr("Kestrune"));
    setPriorityInStatusBar(-1);
#endif
}

CKestrunePane::~CKestrunePane()
{
    // A widget the host took is destroyed with its new parent.
    if (m_widget && !m_widget->parent())
        delete m_widget.data();
    // Clearing the slot lets the next instance call build a new pane instead of returning a
    // destroyed one.
    if (s_pane == this)
        s_pane = nullptr;
}

QWidget* CKestrunePane::outputWidget(QWidget* parent)
{
    if (m_widget) {
        // From here the new parent owns and deletes the widget.
        m_widget->setParent(parent);
        return m_widget;
    }
    QMessageLogger().debug("This should not happen...");
    return nullptr;
}

QList<QWidget*> CKestrunePane::toolBarWidgets() const
{
    return {};
}

#if !KESTRUNE_HOST_PANE_SETTERS
QString CKestrunePane::displayName() const
{
    return tr("Kestrune");
}

int CKestrunePane::priorityInStatusBar() const
{
    return -1;
}
#endif

void CKestrunePane::clearContents() {}
void CKestrunePane::visibilityChanged(bool) {}
void CKestrunePane::setFocus() {}
bool CKestrunePane::hasFocus() const { return true; }
bool CKestrunePane::canFocus() const { return true; }
bool CKestrunePane::canNavigate() const { return false; }
bool CKestrunePane::canNext() const { return false; }
bool CKestrunePane::canPrevious() const { return false; }
void CKestrunePane::goToNext() {}
void CKestrunePane::goToPrev() {}

} // namespace Internal
} // namespace Kestrune

#include "moc_CKestrunePane.cpp"
