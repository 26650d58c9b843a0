// Export macros of the Qt Creator stand-in libraries. Every header of the
// stand-in reads KESTRUNE_QTC_VERSION (major*10000 + minor*100 + patch) to
// declare that host version's form of its API.
#pragma once

#include <QtGlobal>

#ifndef KESTRUNE_QTC_VERSION
#error "KESTRUNE_QTC_VERSION must name the host version being stood in for"
#endif

#if defined(UTILS_LIBRARY)
#define QTCREATOR_UTILS_EXPORT Q_DECL_EXPORT
#else
#define QTCREATOR_UTILS_EXPORT Q_DECL_IMPORT
#endif
#if defined(EXTENSIONSYSTEM_LIBRARY)
#define EXTENSIONSYSTEM_EXPORT Q_DECL_EXPORT
#else
#define EXTENSIONSYSTEM_EXPORT Q_DECL_IMPORT
#endif
#if defined(CORE_LIBRARY)
#define CORE_EXPORT Q_DECL_EXPORT
#else
#define CORE_EXPORT Q_DECL_IMPORT
#endif
