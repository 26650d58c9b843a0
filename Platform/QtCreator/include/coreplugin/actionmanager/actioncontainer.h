#pragma once

#include "command.h"

#include <QList>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QMenu;
QT_END_NAMESPACE

namespace Core {

// A menu or menu bar of the host. The stand-in keeps its entries in order
// and mirrors them into a QMenu.
class CORE_EXPORT ActionContainer
{
public:
    struct Entry {
        enum Kind { Action, Separator, Menu };
        Kind kind;
        Command* command;
        ActionContainer* container;
        QtcStandInId group;
    };

    explicit ActionContainer(QtcStandInId id);
    virtual ~ActionContainer();

    QtcStandInId id() const { return m_id; }
    QMenu* menu() const;

    void addAction(Command* action, QtcStandInId group = QtcStandInId());
    void addMenu(ActionContainer* menu, QtcStandInId group = QtcStandInId());
#if KESTRUNE_QTC_VERSION < 70000
    void addMenu(ActionContainer* before, ActionContainer* menu, QtcStandInId group = QtcStandInId());
#else
    void addMenu(ActionContainer* before, ActionContainer* menu);
#endif
    Command* addSeparator(QtcStandInId group = QtcStandInId());

    // Stand-in: what was added, in order.
    const QList<Entry>& entries() const { return m_entries; }
    void appendEntryForTest(const Entry& entry) { m_entries.append(entry); }

private:
    QtcStandInId m_id;
    QMenu* m_menu;
    QList<Entry> m_entries;
};

} // namespace Core
