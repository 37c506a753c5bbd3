#pragma once

#include <functional>
#include <list>
#include <map>
#include <mutex>

// A list that carries values between threads; every operation holds the lock for its whole duration.
template <typename T> class CSyncList
{
public:
    virtual ~CSyncList() = default;

    void Push(const T& value, bool atBack = true)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (atBack)
            m_list.push_back(value);
        else
            m_list.push_front(value);
    }

    // Leaves value untouched when the list is empty.
    bool Pop(T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_list.empty())
            return false;
        value = std::move(m_list.front());
        m_list.pop_front();
        return true;
    }

    size_t GetCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list.size();
    }

private:
    mutable std::mutex m_mutex;
    std::list<T> m_list;
};

// An ordered map with a lock; Find's pointer stays valid until the entry is removed.
template <typename K, typename V> class CSyncMap
{
public:
    virtual ~CSyncMap() = default;

    // Keeps the stored value when the key is already present.
    void Insert(const K& key, const V& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_map.emplace(key, value);
    }

    V* Find(const K& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_map.clear();
    }

    size_t GetCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_map.size();
    }

    // Visits the entries in key order under the lock; the visitor must not call back into the map.
    void ForEach(const std::function<void(const K&, V&)>& visitor)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (m_cursor = m_map.begin(); m_cursor != m_map.end(); ++m_cursor)
            visitor(m_cursor->first, m_cursor->second);
    }

private:
    std::map<K, V> m_map;
    typename std::map<K, V>::iterator m_cursor;
    mutable std::mutex m_mutex;
};
