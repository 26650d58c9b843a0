#pragma once

#include "../qtcreator_standin_global.h"

#include <QList>
#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace Core {

class OutputWindow;

// An output pane of the host. The virtuals, in vtable order, follow the
// host version:
//   15.0 and later: as below, with hasFilterContext;
//   12.0 - 14.x: no hasFilterContext; name and priority through setters;
//   7.0 - 11.x: displayName() right after toolBarWidgets() and
//               priorityInStatusBar() right after ensureWindowVisible();
//   5.0 - 6.x: no outputWindows/ensureWindowVisible; displayName() and
//              priorityInStatusBar() right after toolBarWidgets();
//   4.x: as 5.0, without updateFilter, and an inline constructor.
class CORE_EXPORT IOutputPane : public QObject
{
    Q_OBJECT

public:
    enum Flag { NoModeSwitch = 0, ModeSwitch = 1, WithFocus = 2, EnsureSizeHint = 4 };
    Q_DECLARE_FLAGS(Flags, Flag)

#if KESTRUNE_QTC_VERSION < 50000
    IOutputPane(QObject* parent = nullptr) : QObject(parent) {}
#else
    explicit IOutputPane(QObject* parent = nullptr);
#endif
    ~IOutputPane() override;

    virtual QWidget* outputWidget(QWidget* parent) = 0;
    virtual QList<QWidget*> toolBarWidgets() const = 0;
#if KESTRUNE_QTC_VERSION < 70000
    virtual QString displayName() const = 0;
    virtual int priorityInStatusBar() const = 0;
#elif KESTRUNE_QTC_VERSION < 120000
    virtual QString displayName() const = 0;
#endif
#if KESTRUNE_QTC_VERSION >= 70000
    virtual QList<OutputWindow*> outputWindows() const { return {}; }
    virtual void ensureWindowVisible(OutputWindow*) {}
#endif
#if KESTRUNE_QTC_VERSION >= 70000 && KESTRUNE_QTC_VERSION < 120000
    virtual int priorityInStatusBar() const = 0;
#endif
    virtual void clearContents() = 0;
    virtual void visibilityChanged(bool visible) = 0;
    virtual void setFocus() = 0;
    virtual bool hasFocus() const = 0;
    virtual bool canFocus() const = 0;
    virtual bool canNavigate() const = 0;
    virtual bool canNext() const = 0;
    virtual bool canPrevious() const = 0;
    virtual void goToNext() = 0;
    virtual void goToPrev() = 0;
#if KESTRUNE_QTC_VERSION >= 150000
    virtual bool hasFilterContext() const { return false; }
#endif
#if KESTRUNE_QTC_VERSION >= 50000
    virtual void updateFilter() {}
#endif

#if KESTRUNE_QTC_VERSION >= 120000
    QString displayName() const { return m_displayName; }
    int priorityInStatusBar() const { return m_priority; }
#endif

signals:
    void showPage(int flags);

#if KESTRUNE_QTC_VERSION >= 120000
protected:
    void setDisplayName(const QString& name);
    void setPriorityInStatusBar(int priority);

private:
    QString m_displayName;
    int m_priority = 0;
#endif
};

} // namespace Core
