// Linux stand-in: everything lives in windows.h.
#pragma once
#include "windows.h"
