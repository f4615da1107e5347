#pragma once

#include <vector>

/// Marks the last free slot of a slot vector; never a reference count, never an id.
constexpr int FREE_LIST_END = 2147483647;

/// A growable array of records whose index is their id. Every record type begins with the int
/// field `ref`: a positive count while the slot is live, a free-list link while it is free (the
/// complement of the next free id, or FREE_LIST_END for the last). Freed slots are reused most
/// recently freed first; ids stay stable, record addresses do not (an append may move them).
template <typename Record>
class SlotVector
{
public:
    /// Walks the live records in ascending id order. Invalidated by an append that grows the
    /// records and by Clear.
    class ElementIterator
    {
    public:
        ElementIterator() = default;
        ElementIterator(int id, const Record* at, const Record* past)
            : index(id), current(at), end(past)
        {
        }

        /// Moves to the next live record, or to the end; at the end it stays there.
        void Next()
        {
            if (current != end)
            {
                ++current;
                ++index;
            }
            while (current != end && !IsLiveRef(current->ref))
            {
                ++current;
                ++index;
            }
        }

        bool operator==(const ElementIterator& other) const { return current == other.current; }
        bool operator!=(const ElementIterator& other) const { return current != other.current; }

        /// The id at the position; at the end, the number of slots.
        int Id() const { return index; }
        bool AtEnd() const { return current == end; }

        int index = 0;
        const Record* current = nullptr;
        const Record* end = nullptr;
    };

    SlotVector() = default;
    virtual ~SlotVector() = default;

    static bool IsLiveRef(int ref) { return ref > 0 && ref != FREE_LIST_END; }

    /// Stores payload as a live record with ref 1 (the payload's own ref is ignored).
    int Append(const Record& payload)
    {
        ++liveCount;
        if (freeHead == FREE_LIST_END)
        {
            records.push_back(payload);
            records.back().ref = 1;
            return int(records.size()) - 1;
        }
        const int id = freeHead;
        const int old = records[id].ref;
        records[id] = payload;
        records[id].ref = 1;
        freeHead = old < 0 ? ~old : FREE_LIST_END;
        return id;
    }

    /// Makes a live slot free; a slot that is free already is left unchanged.
    void Free(int id)
    {
        Record& record = records[id];
        if (record.ref < 0 || record.ref == FREE_LIST_END)
        {
            return;
        }
        Link(id);
    }

    /// Lowers a live record's count; at 0 the slot is freed.
    void DecRef(int id)
    {
        if (--records[id].ref == 0)
        {
            Link(id);
        }
    }

    /// True when id names a live record; false for every id outside 0 .. size - 1.
    bool IsValid(int id) const
    {
        return id >= 0 && id < int(records.size()) && IsLiveRef(records[id].ref);
    }

    /// Removes every record; with freeMemory the storage is released too.
    void Clear(bool freeMemory)
    {
        if (freeMemory)
        {
            std::vector<Record>().swap(records);
        }
        else
        {
            records.clear();
        }
        liveCount = 0;
        freeHead = FREE_LIST_END;
    }

    /// Makes room for n slots in all, so that appends up to that size do not move records.
    void Reserve(int n) { records.reserve(size_t(n)); }

    int GetCount() const { return liveCount; }
    int GetSize() const { return int(records.size()); }
    int GetFreeHead() const { return freeHead; }

    ElementIterator Begin() const
    {
        if (records.empty())
        {
            return End();
        }
        ElementIterator it(0, records.data(), records.data() + records.size());
        if (!IsLiveRef(records[0].ref))
        {
            it.Next();
        }
        return it;
    }

    ElementIterator End() const
    {
        const Record* end = records.data() + records.size();
        return ElementIterator(int(records.size()), end, end);
    }

    Record& operator[](int id) { return records[id]; }
    const Record& operator[](int id) const { return records[id]; }

private:
    void Link(int id)
    {
        records[id].ref = freeHead == FREE_LIST_END ? FREE_LIST_END : ~freeHead;
        freeHead = id;
        --liveCount;
    }

    std::vector<Record> records;
    int liveCount = 0;
    int freeHead = FREE_LIST_END;
};
