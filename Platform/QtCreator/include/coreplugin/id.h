#pragma once
// Qt Creator 4.x keeps its id type in Core.
#include "../utils/id.h"
