#pragma once

#include <cstdint>
#include <map>

#include "kit/Vector2.h"
#include "mesh/ChunkPool.h"

/// At most one value per non-negative id, kept in pages of 1024 ids (page = id >> 10, key =
/// id & 1023), each page an ordered map. Pages come from a chunk pool; pages at or beyond the
/// page count hold no value.
template <typename T>
class PagedSparseArray
{
public:
    using Page = std::map<unsigned int, T>;

    PagedSparseArray() { Resize(0); }

    bool Contains(int id) const
    {
        const unsigned int u = unsigned(id);
        const unsigned int page = u >> 10;
        if (page >= unsigned(pages.GetCount()))
        {
            return false;
        }
        const Page& p = pages.ElementAt(page);
        return p.find(u & 1023u) != p.end();
    }

    /// The value of an id that Contains reports; undefined otherwise.
    const T& Get(int id) const
    {
        const unsigned int u = unsigned(id);
        return pages.ElementAt(u >> 10).find(u & 1023u)->second;
    }

    /// Values of three ids in order; stops with false at the first id without a value, leaving
    /// the later outputs untouched.
    bool Get(const int (&ids)[3], T (&values)[3]) const
    {
        for (int k = 0; k < 3; ++k)
        {
            const unsigned int u = unsigned(ids[k]);
            const unsigned int page = u >> 10;
            if (page >= unsigned(pages.GetCount()))
            {
                return false;
            }
            const Page& p = pages.ElementAt(page);
            const auto it = p.find(u & 1023u);
            if (it == p.end())
            {
                return false;
            }
            values[k] = it->second;
        }
        return true;
    }

    /// Stores the value, growing the page count on demand; true when the id had no value. A
    /// negative id stores nothing and gives false.
    bool Set(int id, const T& value)
    {
        if (id < 0)
        {
            return false;
        }
        const unsigned int u = unsigned(id);
        const unsigned int page = u >> 10;
        if (page >= unsigned(pages.GetCount()))
        {
            Resize(page + 1);
        }
        auto result = pages.ElementAt(page).insert_or_assign(u & 1023u, value);
        ++changes;
        return result.second;
    }

    /// Stores the value as Set does and returns where it is kept: the address stays valid until
    /// the id's value is removed, the array is cleared or shrunk below it, or destroyed, so a
    /// caller may overwrite the value through it. Null for a negative id.
    T* Emplace(int id, const T& value)
    {
        if (id < 0)
        {
            return nullptr;
        }
        const unsigned int u = unsigned(id);
        const unsigned int page = u >> 10;
        if (page >= unsigned(pages.GetCount()))
        {
            Resize(page + 1);
        }
        ++changes;
        return &pages.ElementAt(page).insert_or_assign(u & 1023u, value).first->second;
    }

    /// Removes the id's value; true when it had one. The page count stays.
    bool Remove(int id)
    {
        const unsigned int u = unsigned(id);
        const unsigned int page = u >> 10;
        if (id < 0 || page >= unsigned(pages.GetCount()))
        {
            return false;
        }
        ++changes;
        return pages.ElementAt(page).erase(u & 1023u) > 0;
    }

    /// Removes every value; the page count and all storage stay.
    void Clear()
    {
        const unsigned int count = unsigned(pages.GetCount());
        for (unsigned int p = 0; p < count; ++p)
        {
            pages.ElementAt(p).clear();
        }
        ++changes;
    }

    void Resize(unsigned int pageCount)
    {
        pages.Resize(pageCount);
        ++changes;
    }

    /// Grows at every Set, Emplace, Remove, Clear and Resize (whether or not a value changed),
    /// so a caller that keeps Emplace addresses can tell that someone else has written since.
    std::uint64_t GetChangeCount() const { return changes; }

    unsigned int GetPageCount() const { return unsigned(pages.GetCount()); }
    int GetChunkCount() const { return pages.GetChunkCount(); }
    int GetChunkSize() const { return pages.GetChunkSize(); }

private:
    ChunkPool<Page> pages;
    std::uint64_t changes = 0;
};

using UVSet = PagedSparseArray<Wm4::Vector2f>;
using ScalarSet = PagedSparseArray<float>;
