// The settings program as C++14 in strict ISO mode, where the compiler
// replaces trigraphs ("??=" and the like) as the Qt Creator 4.x build sees
// them.
#include "KestruneSettingsDump.c"
