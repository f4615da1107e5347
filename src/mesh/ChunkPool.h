#pragma once

#include <memory>
#include <vector>

/// Hands out elements of one type from chunks of 65536 / sizeof(T) elements (at least one).
/// Elements never move while the pool lives, are numbered in hand-out order, and are taken back
/// only all at once: Clear keeps every chunk and touches no element, so a re-issued element holds
/// whatever its last user left in it.
template <typename T>
class ChunkPool
{
public:
    static constexpr int CHUNK_SIZE = sizeof(T) >= 65536 ? 1 : int(65536 / sizeof(T));

    ChunkPool() : currentChunk(0) { AddChunk(); }
    virtual ~ChunkPool() = default;

    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    /// The next available element, neither constructed nor cleared. Constant time; allocates
    /// only when a new chunk is needed.
    T& Allocate()
    {
        PoolChunk* chunk = &chunks[currentChunk];
        if (chunk->used == chunk->capacity)
        {
            if (currentChunk + 1 == int(chunks.size()))
            {
                AddChunk();
            }
            ++currentChunk;
            chunk = &chunks[currentChunk];
        }
        return chunk->data[chunk->used++];
    }

    /// Makes every element available again; keeps every chunk and every element's content.
    void Clear()
    {
        for (PoolChunk& chunk : chunks)
        {
            chunk.used = 0;
        }
        currentChunk = 0;
    }

    /// Number of elements handed out since construction or the last Clear.
    int GetCount() const { return currentChunk * CHUNK_SIZE + chunks[currentChunk].used; }

    /// Element number i; the caller keeps i below GetCount.
    T& ElementAt(unsigned int i)
    {
        return chunks[i / unsigned(CHUNK_SIZE)].data[i % unsigned(CHUNK_SIZE)];
    }
    const T& ElementAt(unsigned int i) const
    {
        return chunks[i / unsigned(CHUNK_SIZE)].data[i % unsigned(CHUNK_SIZE)];
    }

    int GetChunkSize() const { return CHUNK_SIZE; }
    int GetChunkCount() const { return int(chunks.size()); }

    /// Sets the count to n elements: keeps n / CHUNK_SIZE + 1 chunks (destroying surplus ones
    /// with their elements, creating missing ones), marks the chunks before the last full and the
    /// last one used up to n mod CHUNK_SIZE. Elements of that last chunk from there on are reset
    /// to a default-constructed value, so nothing beyond the count keeps a value.
    void Resize(unsigned int n)
    {
        const unsigned int q = n / unsigned(CHUNK_SIZE);
        const unsigned int wanted = q + 1;
        if (chunks.size() > wanted)
        {
            chunks.resize(wanted);
        }
        while (chunks.size() < wanted)
        {
            AddChunk();
        }
        for (unsigned int c = 0; c < q; ++c)
        {
            chunks[c].used = CHUNK_SIZE;
        }
        PoolChunk& last = chunks[q];
        const int oldUsed = last.used;
        last.used = int(n % unsigned(CHUNK_SIZE));
        for (int i = last.used; i < oldUsed; ++i)
        {
            last.data[i] = T();
        }
        currentChunk = int(q);
    }

private:
    struct PoolChunk
    {
        std::unique_ptr<T[]> data;
        int capacity;
        int used;
    };

    void AddChunk() { chunks.push_back(PoolChunk{std::make_unique<T[]>(CHUNK_SIZE), CHUNK_SIZE, 0}); }

    int currentChunk;
    std::vector<PoolChunk> chunks;
};
