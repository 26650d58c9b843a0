// The output pane: the single instance, the widget's ownership, the debug
// message, and the answers of this host version's virtual set.
#include "CKestrunePane.h"

#include <QtCreatorStandIn.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

using Kestrune::Internal::CKestrunePane;

namespace {

// Copies each logged message. The context's file and function pointers are kept as given, so the
// test can check they are null.
struct Message {
    QtMsgType type;
    QString text;
    const char* file;
    int line;
    const char* function;
};
// Global because a Qt message handler is a plain function with no user data.
std::vector<Message> g_messages;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_messages.push_back({type, text, context.file, context.line, context.function});
}

} // namespace

class Pane : public ::testing::Test
{
protected:
    // instance(nullptr) yields the current pane, creating a widgetless one if none exists.
    // Deleting it lets the next test start with no pane. The handler is also reset in case a
    // failed assertion left it installed.
    void TearDown() override
    {
        delete CKestrunePane::instance(nullptr);
        qInstallMessageHandler(nullptr);
    }
};

// Only the first call's widget is kept. w2 is ignored and stays unparented, so the test must
// delete it itself.
TEST_F(Pane, SingleInstanceKeepsItsFirstWidget)
{
    QPointer<QWidget> w1 = new QWidget;
    auto* w2 = new QWidget;
    CKestrunePane* pane = CKestrunePane::instance(w1);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->parent(), nullptr);
    EXPECT_STREQ(pane->metaObject()->className(), "Kestrune::Internal::CKestrunePane");
    // qt_metacast with the pane's own class name must return the pane's pointer unchanged.
    EXPECT_EQ(pane->qt_metacast("Kestrune::Internal::CKestrunePane"), static_cast<void*>(pane));
    EXPECT_EQ(CKestrunePane::instance(w2), pane);
    EXPECT_EQ(w2->parent(), nullptr);
    QWidget host;
    EXPECT_EQ(pane->outputWidget(&host), w1.data());
    delete w2;
}

// Each outputWidget call reparents the one widget, so the last parent owns it.
TEST_F(Pane, OutputWidgetFollowsTheLatestParent)
{
    auto* w = new QWidget;
    CKestrunePane* pane = CKestrunePane::instance(w);
    QWidget p1, p2;
    EXPECT_EQ(pane->outputWidget(&p1), w);
    EXPECT_EQ(w->parent(), &p1);
    EXPECT_EQ(pane->outputWidget(&p2), w);
    EXPECT_EQ(w->parent(), &p2);
}

TEST_F(Pane, WithoutAWidget)
{
    g_messages.clear();
    CKestrunePane* pane = CKestrunePane::instance(nullptr);
    // Installed after the pane exists, so only outputWidget's own messages are recorded.
    qInstallMessageHandler(recordMessage);
    QWidget parent;
    EXPECT_EQ(pane->outputWidget(&parent), nullptr);
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].type, QtDebugMsg);
    EXPECT_EQ(g_messages[0].text, QStringLiteral("This should not happen..."));
    // The debug message carries no file, line or function context.
    EXPECT_EQ(g_messages[0].file, nullptr);
    EXPECT_EQ(g_messages[0].line, 0);
    EXPECT_EQ(g_messages[0].function, nullptr);
}

// Whether the widget dies with the pane depends on handover. Row 1: not handed over, so it goes
// with the pane. Row 2: handed over, so it survives as the parent's child until the final delete.
// Row 3: the parent is deleted first, so the widget is already gone and a later outputWidget logs
// one message.
TEST_F(Pane, DestructionAndOwnership)
{
    struct Row {
        const char* name;
        bool handedOver;
        bool parentDeletedFirst;
    };
    const Row rows[] = {
        {"destroyed before the host took the widget", false, false},
        {"destroyed after the host took the widget", true, false},
        {"the host's parent (and with it the widget) went first", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPointer<QWidget> widget = new QWidget;
        auto* parent = new QWidget;
        CKestrunePane* pane = CKestrunePane::instance(widget);
        if (row.handedOver)
            pane->outputWidget(parent);
        if (row.parentDeletedFirst) {
            delete parent;
            parent = nullptr;
            ASSERT_TRUE(widget.isNull());
            g_messages.clear();
            qInstallMessageHandler(recordMessage);
            EXPECT_EQ(pane->outputWidget(nullptr), nullptr);
            qInstallMessageHandler(nullptr);
            EXPECT_EQ(g_messages.size(), 1u);
        }
        delete pane;
        EXPECT_EQ(widget.isNull(), !row.handedOver || row.parentDeletedFirst);
        if (parent && widget) {
            EXPECT_EQ(widget->parent(), parent);
        }

        // After deletion, instance builds a fresh pane around the new widget instead of returning
        // the deleted one.
        auto* next = new QWidget;
        CKestrunePane* fresh = CKestrunePane::instance(next);
        QWidget host;
        EXPECT_EQ(fresh->outputWidget(&host), next) << "a new pane around the new widget";
        delete fresh;
        // Null in row 3, where the parent was already deleted.
        delete parent;
    }
}

// None of these calls may emit showPage, so the counter must stay at zero.
TEST_F(Pane, Answers)
{
    CKestrunePane* pane = CKestrunePane::instance(new QWidget);
    EXPECT_TRUE(pane->toolBarWidgets().isEmpty());
    EXPECT_TRUE(pane->hasFocus());
    EXPECT_TRUE(pane->canFocus());
    EXPECT_FALSE(pane->canNavigate());
    EXPECT_FALSE(pane->canNext());
    EXPECT_FALSE(pane->canPrevious());
    int shown = 0;
    QObject::connect(pane, &Core::IOutputPane::showPage, pane, [&](int) { ++shown; });
    pane->clearContents();
    pane->visibilityChanged(true);
    pane->visibilityChanged(false);
    pane->setFocus();
    pane->goToNext();
    pane->goToPrev();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(pane->displayName(), QStringLiteral("Kestrune"));
    EXPECT_EQ(pane->priorityInStatusBar(), -1);
#if KESTRUNE_QTC_VERSION >= 150000
    // From 150000 the pane leaves hasFilterContext to the host's implementation.
    EXPECT_FALSE(pane->hasFilterContext()) << "the host's own answer";
#endif
}

namespace {

// Answers only the pane's display name in the pane's class context. Every other lookup gets an
// empty string, and it never reports itself empty.
class NameTranslator : public QTranslator
{
public:
    explicit NameTranslator(const char* answer) : m_answer(answer) {}
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (std::string(context) == "Kestrune::Internal::CKestrunePane" && std::string(source) == "Kestrune")
            return QString::fromLatin1(m_answer);
        return QString();
    }
    bool isEmpty() const override { return false; }

private:
    const char* m_answer;
};

} // namespace

// The pane's name is looked up in the pane's own class context.
TEST_F(Pane, NameIsTranslatedInThePaneContext)
{
    NameTranslator first("Kestrune-1");
    QCoreApplication::installTranslator(&first);
    CKestrunePane* pane = CKestrunePane::instance(new QWidget);
    EXPECT_EQ(pane->displayName(), QStringLiteral("Kestrune-1"));
    QCoreApplication::removeTranslator(&first);
#if KESTRUNE_QTC_VERSION >= 120000
    // Set once, in the constructor, through the host's setters.
    EXPECT_EQ(pane->displayName(), QStringLiteral("Kestrune-1"));
    // From 120000 the name and priority are pushed once through the host's setters, so removing
    // the translator does not change the name.
    EXPECT_EQ(QtCreatorStandIn::paneSetterCalls(pane),
              (QStringList{QStringLiteral("setDisplayName:Kestrune-1"), QStringLiteral("setPriorityInStatusBar:-1")}));
#else
    // Translated on every call.
    NameTranslator second("Kestrune-2");
    QCoreApplication::installTranslator(&second);
    // Before 120000 the name is translated on every call, so a newly installed translator takes
    // effect at once.
    EXPECT_EQ(pane->displayName(), QStringLiteral("Kestrune-2"));
    QCoreApplication::removeTranslator(&second);
#endif
}
