#pragma once

#include <vector>

#include "mesh/ChunkPool.h"

/// A node of the singly linked integer lists that the mesh keeps per vertex.
struct IndexListNode
{
    int value;
    IndexListNode* next;
};

/// A ChunkPool with a stack of released elements, which are handed out again first (most
/// recently released first). Elements are neither constructed nor cleared on the way.
template <typename T>
class FreeListPool
{
public:
    FreeListPool() = default;

    FreeListPool(const FreeListPool&) = delete;
    FreeListPool& operator=(const FreeListPool&) = delete;

    T& Allocate()
    {
        if (!freeStack.empty())
        {
            T* element = freeStack.back();
            freeStack.pop_back();
            return *element;
        }
        return pool.Allocate();
    }

    /// Releases an element of this pool that the caller holds and has not released already.
    void Free(T& element) { freeStack.push_back(&element); }

    /// Takes back every element at once; the chunks stay, the stack's storage is released.
    void Reset()
    {
        std::vector<T*>().swap(freeStack);
        pool.Clear();
    }

    /// Elements handed out from the chunks since the last reset (released ones included).
    int GetCount() const { return pool.GetCount(); }
    int GetChunkCount() const { return pool.GetChunkCount(); }
    int GetFreeCount() const { return int(freeStack.size()); }
    const ChunkPool<T>& GetPool() const { return pool; }

    /// Appends value at the tail of the list at head (a list of IndexListNode). Linear in the
    /// list's length.
    void AppendToList(T*& head, int value)
    {
        T& node = Allocate();
        node.value = value;
        node.next = nullptr;
        if (head == nullptr)
        {
            head = &node;
            return;
        }
        T* tail = head;
        while (tail->next != nullptr)
        {
            tail = tail->next;
        }
        tail->next = &node;
    }

    /// Appends value to the list at head whose last node is tail (both null for an empty list)
    /// and moves tail to the new node. Constant time.
    void AppendToList(T*& head, T*& tail, int value)
    {
        T& node = Allocate();
        node.value = value;
        node.next = nullptr;
        if (head == nullptr)
        {
            head = &node;
        }
        else
        {
            tail->next = &node;
        }
        tail = &node;
    }

    /// Removes and releases the first node holding value; no change when there is none.
    void RemoveFromList(T*& head, int value)
    {
        if (head == nullptr)
        {
            return;
        }
        if (head->value == value)
        {
            T* node = head;
            head = node->next;
            Free(*node);
            return;
        }
        T* previous = head;
        for (T* node = head->next; node != nullptr; previous = node, node = node->next)
        {
            if (node->value == value)
            {
                previous->next = node->next;
                Free(*node);
                return;
            }
        }
    }

    /// RemoveFromList for a list with a tail pointer: tail stays on the last node (null once
    /// the list is empty).
    void RemoveFromList(T*& head, T*& tail, int value)
    {
        T* previous = nullptr;
        for (T* node = head; node != nullptr; previous = node, node = node->next)
        {
            if (node->value == value)
            {
                (previous == nullptr ? head : previous->next) = node->next;
                if (node == tail)
                {
                    tail = previous;
                }
                Free(*node);
                return;
            }
        }
    }

private:
    ChunkPool<T> pool;
    std::vector<T*> freeStack;
};
