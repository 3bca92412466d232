#pragma once
// A map that keeps the entries used last: once the summed cost passes the cap, the entries
// used longest ago go. Single-threaded (the UI thread's caches).
#include <QHash>
#include <list>
#include <utility>

template <typename K, typename V>
class LruCache
{
public:
    explicit LruCache(qint64 maxCost) : m_maxCost(maxCost) {}

    // The value of `key`, marked as used now; null when there is none.
    const V *find(const K &key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it.value());
        return &it.value()->value;
    }
    bool contains(const K &key) const { return m_index.contains(key); }

    // Stores `value` under `key` (replacing it), then drops the oldest entries past the cap.
    // An entry costing more than the cap is not kept.
    void insert(const K &key, V value, qint64 cost = 1)
    {
        remove(key);
        if (cost > m_maxCost)
            return;
        m_order.push_front(Entry{key, std::move(value), cost});
        m_index.insert(key, m_order.begin());
        m_cost += cost;
        while (m_cost > m_maxCost && !m_order.empty())
            remove(m_order.back().key);
    }
    void remove(const K &key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_cost -= it.value()->cost;
        m_order.erase(it.value());
        m_index.erase(it);
    }
    void clear()
    {
        m_index.clear();
        m_order.clear();
        m_cost = 0;
    }
    int size() const { return int(m_index.size()); }
    qint64 cost() const { return m_cost; }
    qint64 maxCost() const { return m_maxCost; }

private:
    struct Entry {
        K key;
        V value;
        qint64 cost;
    };
    std::list<Entry> m_order; // most recent first
    QHash<K, typename std::list<Entry>::iterator> m_index;
    qint64 m_maxCost;
    qint64 m_cost = 0;
};
