/*
 * Builds each provider's instance on first read, caches it by name and records the creation order,
 * which clear walks backwards.
 */
#include "core/state/provider_container.h"

#include <algorithm>

namespace vellomar {

std::shared_ptr<void> ProviderContainer::readErased(const std::string& name, const ErasedFactory& create)
{
    if (auto it = m_values.find(name); it != m_values.end())
        return it->second;
    // A name that is still being created means its own factory read it again: A reading B, which
    // then reads A, throws here.
    if (!m_creating.insert(name).second)
        throw std::logic_error("provider cycle through " + name);
    std::shared_ptr<void> value;
    try {
        auto ov = m_overrides.find(name);
        // An override, when one is set, replaces the factory the caller passed.
        value = ov != m_overrides.end() ? ov->second(*this) : create(*this);
    } catch (...) {
        // Clearing the mark lets a later read retry instead of reporting a false cycle.
        m_creating.erase(name);
        throw;
    }
    m_creating.erase(name);
    m_values.emplace(name, value);
    m_creationOrder.push_back(name);
    return value;
}

void ProviderContainer::invalidateName(const std::string& name)
{
    m_values.erase(name);
    m_creationOrder.erase(std::remove(m_creationOrder.begin(), m_creationOrder.end(), name), m_creationOrder.end());
}

void ProviderContainer::clear()
{
    // Family members are made from the plain providers: release them first.
    m_families.clear();
    // Later providers may hold earlier ones; release them first.
    while (!m_creationOrder.empty()) {
        auto name = m_creationOrder.back();
        m_creationOrder.pop_back();
        auto node = m_values.extract(name);
        node.mapped().reset();
    }
    m_values.clear();
}

} // namespace vellomar
