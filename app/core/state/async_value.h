/*
 * Holds a value being fetched in one of three exclusive states: loading, failed with a message, or
 * loaded, kept in a single std::variant so exactly one applies at a time. A default-made value is
 * loading, and the factories make each state. The accessors test the state, give a pointer that is
 * null in any other state, or throw std::bad_variant_access through requireValue.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace vellomar {

// The state of an asynchronous value: still loading, failed, or loaded.
template <class T>
class AsyncValue {
public:
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Error {
        QString message;
        bool operator==(const Error&) const = default;
    };

    static AsyncValue loading() { return AsyncValue(Loading{}); }
    static AsyncValue error(QString message) { return AsyncValue(Error{std::move(message)}); }
    static AsyncValue data(T value) { return AsyncValue(std::move(value)); }

    AsyncValue() : m_v(Loading{}) {}

    bool isLoading() const { return std::holds_alternative<Loading>(m_v); }
    bool hasError() const { return std::holds_alternative<Error>(m_v); }
    bool hasValue() const { return std::holds_alternative<T>(m_v); }

    const T* value() const { return std::get_if<T>(&m_v); }
    const T& requireValue() const { return std::get<T>(m_v); }
    QString errorMessage() const
    {
        auto e = std::get_if<Error>(&m_v);
        return e ? e->message : QString();
    }

    // Equal only in the same state with equal contents; any two loading values are equal.
    bool operator==(const AsyncValue&) const = default;

private:
    using Storage = std::variant<Loading, Error, T>;
    explicit AsyncValue(Storage v) : m_v(std::move(v)) {}

    Storage m_v;
};

} // namespace vellomar
