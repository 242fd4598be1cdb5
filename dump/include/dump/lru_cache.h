// A small cache that keeps the values used last: a value found becomes the latest, and a
// full cache hands its oldest value back to be filled anew (memory touched before costs
// far less than fresh memory).
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <utility>

namespace dump {

template <class Key, class Value>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The value held for key, made the latest; null when none is.
    Value* find(const Key& key)
    {
        const auto at = index_.find(key);
        if (at == index_.end())
            return nullptr;
        entries_.splice(entries_.begin(), entries_, at->second);
        return &entries_.front().second;
    }

    // A value to fill for a key not held: the oldest, taken out, when the cache is full;
    // else a new one.
    Value recycled()
    {
        if (entries_.size() < capacity_)
            return Value{};
        Value v = std::move(entries_.back().second);
        index_.erase(entries_.back().first);
        entries_.pop_back();
        return v;
    }

    // Keeps value for key (not held) as the latest; the oldest goes when the cache is full.
    Value& put(const Key& key, Value value)
    {
        if (entries_.size() >= capacity_)
            (void)recycled();
        entries_.emplace_front(key, std::move(value));
        index_[key] = entries_.begin();
        return entries_.front().second;
    }

    void clear() noexcept
    {
        entries_.clear();
        index_.clear();
    }

    std::size_t size() const noexcept { return entries_.size(); }

    // Calls f(key, value) for each value held, the latest first.
    template <class F>
    void forEach(F f) const
    {
        for (const auto& [key, value] : entries_)
            f(key, value);
    }

private:
    std::size_t capacity_;
    std::list<std::pair<Key, Value>> entries_;  // the latest first
    std::map<Key, typename std::list<std::pair<Key, Value>>::iterator> index_;
};

}  // namespace dump
