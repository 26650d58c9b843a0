#pragma once

#include "actioncontainer.h"
#include "command.h"

namespace Core {

class CORE_EXPORT ActionManager
{
public:
    static ActionContainer* createMenu(QtcStandInId id);
    static Command* registerAction(QAction* action, QtcStandInId id, const Context& context = Context(),
                                   bool scriptable = false);
    static ActionContainer* actionContainer(QtcStandInId id);
    static Command* command(QtcStandInId id);
};

} // namespace Core
