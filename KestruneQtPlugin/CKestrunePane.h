#pragma once

#include "KestruneHostVersion.h"

#include <coreplugin/ioutputpane.h>

#include <QPointer>
#include <QWidget>

namespace Kestrune {
namespace Internal {

// The output pane that shows the control's container widget. The widget
// belongs to the pane only until the host asks for it.
class CKestrunePane : public Core::IOutputPane
{
    Q_OBJECT

public:
    static CKestrunePane* instance(QWidget* widget);

    explicit CKestrunePane(QWidget* widget, QObject* parent = nullptr);
    ~CKestrunePane() override;

    // The widget the pane shows, while it exists.
    QWidget* widget() const { return m_widget; }

    QWidget* outputWidget(QWidget* parent) override;
    QList<QWidget*> toolBarWidgets() const override;
#if !KESTRUNE_HOST_PANE_SETTERS
    QString displayName() const override;
    int priorityInStatusBar() const override;
#endif
    void clearContents() override;
    void visibilityChanged(bool visible) override;
    void setFocus() override;
    bool hasFocus() const override;
    bool canFocus() const override;
    bool canNavigate() const override;
    bool canNext() const override;
    bool canPrevious() const override;
    void goToNext() override;
    void goToPrev() override;

private:
    // Guarded: the host deletes the widget with its output area.
    QPointer<QWidget> m_widget;
};

} // namespace Internal
} // namespace Kestrune
