#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "param/ParamVertex.h"

/// An entry of the propagation queue: the queued record and its key, the record's distance
/// (which does not change while the entry exists) above its insertion number (see MakeKey).
struct QueueEntry
{
    ParamVertex* vertex;
    std::uint64_t key;
};

/// The propagation queue: ordered by distance, equal distances in insertion order, so the front
/// is the smallest distance inserted earliest, and a record taken out and put back goes behind
/// every other entry of its key. A binary heap keyed by (distance, insertion number); each record
/// knows its entry's heap position, so removal costs O(log n). Storage is kept across uses.
class PropagationQueue
{
public:
    void Clear()
    {
        heap.clear();
        nextSequence = 0;
    }
    bool IsEmpty() const { return heap.empty(); }
    int GetSize() const { return int(heap.size()); }

    /// The key of a distance and an insertion number: one unsigned comparison orders by
    /// distance, then by insertion.
    /// NOTE: a propagation's distances are sums of hop lengths, never negative or NaN, so their
    /// bit patterns order as their values; 0 takes the pattern of +0 so -0 cannot sort apart.
    static std::uint64_t MakeKey(float distance, std::uint32_t sequence)
    {
        std::uint32_t bits = 0;
        if (distance != 0.0f)
        {
            std::memcpy(&bits, &distance, sizeof bits);
        }
        return (std::uint64_t(bits) << 32) | sequence;
    }

    /// Adds an entry for a record that has none, keyed by its current distance.
    void Insert(ParamVertex& vertex)
    {
        heap.push_back(QueueEntry{&vertex, MakeKey(vertex.distance, nextSequence++)});
        SiftUp(heap.size() - 1);
    }

    /// Removes the record's entry; the other entries keep their order.
    void Remove(ParamVertex& vertex)
    {
        const std::size_t i = std::size_t(vertex.queueIndex);
        vertex.queueIndex = -1;
        const std::size_t last = heap.size() - 1;
        if (i != last)
        {
            heap[i] = heap[last];
            heap.pop_back();
            Place(i);
        }
        else
        {
            heap.pop_back();
        }
    }

    /// Equivalent to Remove and then Insert of a record with an entry: its entry takes the
    /// record's current distance and a new insertion number, behind its whole key group.
    void Requeue(ParamVertex& vertex)
    {
        const std::size_t i = std::size_t(vertex.queueIndex);
        QueueEntry& entry = heap[i];
        const std::uint64_t key = MakeKey(vertex.distance, nextSequence++);
        if (key < entry.key)
        {
            entry.key = key;
            SiftUp(i);
            return;
        }
        entry.key = key;
        // A key that only took a new insertion number passes no child unless one has the same
        // distance, which is rare: check the smaller child before sinking.
        const std::size_t child = 2 * i + 1;
        if (child < heap.size() && SmallerChildKey(child) < key)
        {
            SiftDown(i);
        }
    }

    /// Takes the first entry out and returns its record.
    ParamVertex& PopFront()
    {
        ParamVertex& front = *heap[0].vertex;
        front.queueIndex = -1;
        const std::size_t last = heap.size() - 1;
        if (last == 0)
        {
            heap.pop_back();
            return front;
        }
        // The hole left at the top sinks along the smaller children to a leaf, one comparison a
        // level, and the last entry rises from there: it seldom rises far.
        std::size_t i = 0;
        for (;;)
        {
            std::size_t child = 2 * i + 1;
            if (child >= last)
            {
                break;
            }
            // Which child is smaller is a coin toss, so it is chosen without a branch; a
            // missing right child counts as the largest key.
            const std::uint64_t right = child + 1 < last ? heap[child + 1].key : ~std::uint64_t(0);
            child += std::size_t(right < heap[child].key);
            heap[i] = heap[child];
            heap[i].vertex->queueIndex = int(i);
            i = child;
        }
        heap[i] = heap[last];
        heap.pop_back();
        if (i != last)
        {
            SiftUp(i);
        }
        return front;
    }

    /// The entries in storage order (a heap, not sorted).
    const std::vector<QueueEntry>& GetEntries() const { return heap; }

private:
    /// The smaller key of the children starting at child (which must exist).
    std::uint64_t SmallerChildKey(std::size_t child) const
    {
        const std::uint64_t left = heap[child].key;
        const std::uint64_t right =
            child + 1 < heap.size() ? heap[child + 1].key : ~std::uint64_t(0);
        return right < left ? right : left;
    }

    static bool Before(const QueueEntry& a, const QueueEntry& b) { return a.key < b.key; }

    void Place(std::size_t i)
    {
        if (i > 0 && Before(heap[i], heap[(i - 1) / 2]))
        {
            SiftUp(i);
        }
        else
        {
            SiftDown(i);
        }
    }

    void SiftUp(std::size_t i)
    {
        const QueueEntry entry = heap[i];
        while (i > 0)
        {
            const std::size_t up = (i - 1) / 2;
            if (!Before(entry, heap[up]))
            {
                break;
            }
            heap[i] = heap[up];
            heap[i].vertex->queueIndex = int(i);
            i = up;
        }
        heap[i] = entry;
        entry.vertex->queueIndex = int(i);
    }

    void SiftDown(std::size_t i)
    {
        const QueueEntry entry = heap[i];
        const std::size_t n = heap.size();
        for (;;)
        {
            std::size_t child = 2 * i + 1;
            if (child >= n)
            {
                break;
            }
            if (child + 1 < n && Before(heap[child + 1], heap[child]))
            {
                ++child;
            }
            if (!Before(heap[child], entry))
            {
                break;
            }
            heap[i] = heap[child];
            heap[i].vertex->queueIndex = int(i);
            i = child;
        }
        heap[i] = entry;
        entry.vertex->queueIndex = int(i);
    }

    std::vector<QueueEntry> heap;
    std::uint32_t nextSequence = 0;
};
