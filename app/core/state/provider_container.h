#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vellomar {

class ProviderContainer;

// A named, app-wide singleton: `create` builds it on first use from the
// container it lives in, so it can read its own collaborators.
template <class T>
struct Provider {
    const char* name;
    std::function<std::shared_ptr<T>(ProviderContainer&)> create;
};

// A provider per key value (a "family"): one instance per distinct key.
template <class T, class Key>
struct ProviderFamily {
    const char* name;
    std::function<std::shared_ptr<T>(ProviderContainer&, const Key&)> create;
};

// Holds the instances of named providers, created on first use and destroyed
// in reverse order of creation with the container. Tests build a fresh
// container and override providers before anything reads them.
class ProviderContainer {
public:
    ProviderContainer() = default;
    ~ProviderContainer() { clear(); }
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The instance of `p`, created on first use. Throws std::logic_error when
    // providers depend on each other in a cycle.
    template <class T>
    std::shared_ptr<T> read(const Provider<T>& p)
    {
        return std::static_pointer_cast<T>(readErased(p.name, [&p](ProviderContainer& c) {
            return std::static_pointer_cast<void>(p.create(c));
        }));
    }

    template <class T>
    T& get(const Provider<T>& p)
    {
        return *read(p);
    }

    // The instance of `f` for `key`, created on first use. Keys that hash
    // alike still get instances of their own.
    template <class T, class Key>
    std::shared_ptr<T> read(const ProviderFamily<T, Key>& f, const Key& key)
    {
        auto& bucket = m_families[std::string(f.name) + "#" + std::to_string(std::hash<Key>{}(key))];
        for (const FamilyEntry& e : bucket)
            if (*std::static_pointer_cast<const Key>(e.key) == key)
                return std::static_pointer_cast<T>(e.value);
        std::shared_ptr<T> value = f.create(*this, key);
        m_families[std::string(f.name) + "#" + std::to_string(std::hash<Key>{}(key))].push_back(
            {std::make_shared<const Key>(key), value});
        return value;
    }

    // Replaces what `p` gives with `value`. Must come before the first read.
    template <class T>
    void overrideWith(const Provider<T>& p, std::shared_ptr<T> value)
    {
        m_overrides[p.name] = [value](ProviderContainer&) { return std::static_pointer_cast<void>(value); };
    }

    template <class T>
    void overrideFactory(const Provider<T>& p, std::function<std::shared_ptr<T>(ProviderContainer&)> factory)
    {
        m_overrides[p.name] = [factory = std::move(factory)](ProviderContainer& c) {
            return std::static_pointer_cast<void>(factory(c));
        };
    }

    // Whether `p` has been created in this container.
    template <class T>
    bool has(const Provider<T>& p) const
    {
        return m_values.count(p.name) != 0;
    }

    // Drops the instance of `p`, so the next read creates a new one.
    template <class T>
    void invalidate(const Provider<T>& p)
    {
        invalidateName(p.name);
    }

    void clear();

private:
    using ErasedFactory = std::function<std::shared_ptr<void>(ProviderContainer&)>;
    std::shared_ptr<void> readErased(const std::string& name, const ErasedFactory& create);
    void invalidateName(const std::string& name);

    struct FamilyEntry {
        std::shared_ptr<const void> key;
        std::shared_ptr<void> value;
    };

    std::unordered_map<std::string, std::shared_ptr<void>> m_values;
    std::unordered_map<std::string, std::vector<FamilyEntry>> m_families;
    std::vector<std::string> m_creationOrder;
    std::unordered_map<std::string, ErasedFactory> m_overrides;
    std::unordered_set<std::string> m_creating;
};

} // namespace vellomar
