#pragma once

// The result type of Qt Creator 17 and later: tl::expected<T, QString>.
// Only the void form that plug-in initialisation uses is stood in for.
#include "../qtcreator_standin_global.h"

#include <QString>
#include <type_traits>
#include <utility>

#if KESTRUNE_QTC_VERSION < 170000
#error "utils/result.h exists from Qt Creator 17 on"
#endif

namespace tl {

template <class E>
class unexpected
{
public:
    explicit unexpected(E error) : m_error(std::move(error)) {}
    const E& value() const { return m_error; }

private:
    E m_error;
};

template <class E>
unexpected<typename std::decay<E>::type> make_unexpected(E&& error)
{
    return unexpected<typename std::decay<E>::type>(std::forward<E>(error));
}

template <class T, class E>
class expected;

template <class E>
class expected<void, E>
{
public:
    expected() : m_hasValue(true) {}
    template <class G>
    expected(const unexpected<G>& error) : m_hasValue(false), m_error(error.value())
    {
    }
    bool has_value() const { return m_hasValue; }
    explicit operator bool() const { return m_hasValue; }
    const E& error() const { return m_error; }

private:
    bool m_hasValue;
    E m_error;
};

} // namespace tl

namespace Utils {

template <typename T = void>
using Result = tl::expected<T, QString>;

QTCREATOR_UTILS_EXPORT extern const Result<> ResultOk;
QTCREATOR_UTILS_EXPORT Result<> makeResult(bool ok, const QString& errorMessage);

} // namespace Utils
