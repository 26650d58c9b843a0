/*
 * Declares the host call that opens a file in an editor, in the shape chosen by
 * KESTRUNE_QTC_VERSION. From 7.0 a Utils::Link carries path, line and column; before that they are
 * separate arguments.
 */
#pragma once

#include "../../utils/id.h"
#if KESTRUNE_QTC_VERSION >= 70000
#include "../../utils/link.h"
#endif

#include <QFlags>
#include <QString>

namespace Core {

class IEditor;

class CORE_EXPORT EditorManager
{
public:
    enum OpenEditorFlag { NoFlags = 0, DoNotChangeCurrentEditor = 1, IgnoreNavigationHistory = 2 };
    Q_DECLARE_FLAGS(OpenEditorFlags, OpenEditorFlag)

#if KESTRUNE_QTC_VERSION >= 70000
    static IEditor* openEditorAt(const Utils::Link& link, Utils::Id editorId = {}, OpenEditorFlags flags = NoFlags,
                                 bool* newEditor = nullptr);
#else
    static IEditor* openEditorAt(const QString& fileName, int line, int column = 0,
                                 QtcStandInId editorId = QtcStandInId(), OpenEditorFlags flags = NoFlags,
                                 bool* newEditor = nullptr);
#endif
};

} // namespace Core

// Lets OpenEditorFlag values be combined with | outside the class.
Q_DECLARE_OPERATORS_FOR_FLAGS(Core::EditorManager::OpenEditorFlags)
