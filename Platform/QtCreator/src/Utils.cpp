#include "utils/filepath.h"
#include "utils/id.h"
#include "utils/theme/theme.h"
#if KESTRUNE_QTC_VERSION >= 170000
#include "utils/result.h"
#endif

#include <atomic>

#if KESTRUNE_QTC_VERSION < 50000
namespace Core {
#else
namespace Utils {
#endif

Id::Id(const char* name) : m_name(name) {}

Id Id::fromString(const QString& name)
{
    Id id;
    id.m_name = name.toUtf8();
    return id;
}

} // namespace

namespace Utils {

FilePath FilePath::fromString(const QString& path)
{
    FilePath p;
    p.m_path = path;
    return p;
}

Theme::Theme() = default;
Theme::~Theme() = default;

QColor Theme::color(Color role) const
{
    return m_colorOfRole ? m_colorOfRole(int(role)) : QColor();
}

void Theme::setColorFunction(std::function<QColor(int)> colorOfRole)
{
    m_colorOfRole = std::move(colorOfRole);
}

static std::atomic<Theme*> g_creatorTheme{nullptr};

Theme* creatorTheme()
{
    return g_creatorTheme;
}

void setCreatorTheme(Theme* theme)
{
    g_creatorTheme = theme;
}

#if KESTRUNE_QTC_VERSION >= 170000
const Result<> ResultOk;

Result<> makeResult(bool ok, const QString& errorMessage)
{
    if (ok)
        return ResultOk;
    return tl::make_unexpected(errorMessage);
}
#endif

} // namespace Utils
