/*
 * Pins down the storage rules behind the mesh containers: chunked pools whose elements stay put
 * once handed out, free lists that return the latest released item first, slot ids that are
 * recycled, and sparse arrays split into pages of 1024 ids. Each test builds its own containers,
 * so no state passes between tests. Within a test the order of calls matters, because it decides
 * which element or id comes back next.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mesh/ChunkPool.h"
#include "mesh/FreeListPool.h"
#include "mesh/PagedSparseArray.h"
#include "mesh/SlotVector.h"
#include "mesh/TriangleMesh.h"

namespace
{

// A null head gives an empty vector, so an emptied list can be compared like any other.
std::vector<int> Values(const IndexListNode* head)
{
    std::vector<int> values;
    for (; head != nullptr; head = head->next)
    {
        values.push_back(head->value);
    }
    return values;
}

// SlotVector takes over ref: Append sets it to 1 even if 0 was passed in, and Free stores the
// free-list link there. The payload is the caller's own data and survives Free.
struct Slot
{
    int ref;
    int payload;
};

std::vector<int> LiveIds(const SlotVector<Slot>& slots)
{
    std::vector<int> ids;
    for (auto it = slots.Begin(), end = slots.End(); it != end; it.Next())
    {
        ids.push_back(it.Id());
    }
    return ids;
}

}  // namespace

TEST(ChunkPoolTest, ChunkSizeFollowsTheElementSize)
{
    // The division rounds down, so a chunk never exceeds 64 KiB: a 24-byte element would give 2730
    // per chunk, which is 65520 bytes.
    EXPECT_EQ(ChunkPool<IndexListNode>::CHUNK_SIZE, int(65536 / sizeof(IndexListNode)));
    EXPECT_EQ(ChunkPool<VertexLinks>::CHUNK_SIZE, int(65536 / sizeof(VertexLinks)));
    EXPECT_EQ(ChunkPool<UVSet::Page>::CHUNK_SIZE, int(65536 / sizeof(UVSet::Page)));
    EXPECT_LE(ChunkPool<VertexLinks>::CHUNK_SIZE * sizeof(VertexLinks), 65536u);
}

TEST(ChunkPoolTest, FillsAChunkThenOpensTheNext)
{
    ChunkPool<IndexListNode> pool;
    const int n = pool.GetChunkSize();
    std::vector<IndexListNode*> handed;
    for (int i = 0; i < n; ++i)
    {
        handed.push_back(&pool.Allocate());
    }
    EXPECT_EQ(pool.GetChunkCount(), 1);
    // The first chunk is one contiguous array, handed out front to back.
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ(handed[size_t(i)], handed[0] + i);
        ASSERT_EQ(&pool.ElementAt(unsigned(i)), handed[size_t(i)]);
    }
    // n elements fill the first chunk exactly, so this call, number n + 1, is the first that needs
    // a second one.
    IndexListNode& next = pool.Allocate();
    EXPECT_EQ(pool.GetChunkCount(), 2);
    EXPECT_EQ(pool.GetCount(), n + 1);
    EXPECT_EQ(&pool.ElementAt(unsigned(n)), &next);
    // Earlier elements did not move when the chunk records grew.
    EXPECT_EQ(&pool.ElementAt(0), handed[0]);
}

TEST(ChunkPoolTest, ClearReissuesTheSameElementsWithoutTouchingThem)
{
    ChunkPool<IndexListNode> pool;
    const int n = pool.GetChunkSize();
    IndexListNode& first = pool.Allocate();
    first.value = 42;
    // Runs n times after the one Allocate above, n + 1 in total, which puts the last element in
    // the second chunk.
    for (int i = 1; i <= n; ++i)
    {
        pool.Allocate();
    }
    ASSERT_EQ(pool.GetChunkCount(), 2);
    pool.Clear();
    EXPECT_EQ(pool.GetCount(), 0);
    IndexListNode& again = pool.Allocate();
    EXPECT_EQ(&again, &first);
    // Allocate does not reset a reused element, so a caller must set its fields before reading
    // them.
    EXPECT_EQ(again.value, 42);
    for (int i = 1; i <= n; ++i)
    {
        pool.Allocate();
    }
    EXPECT_EQ(pool.GetChunkCount(), 2);  // moved into the existing second chunk
    EXPECT_EQ(pool.GetCount(), n + 1);
}

TEST(FreeListPoolTest, ReusesLastReleasedFirst)
{
    FreeListPool<IndexListNode> pool;
    IndexListNode& a = pool.Allocate();
    IndexListNode& b = pool.Allocate();
    // The free list is a stack: a goes in first and b on top, so b comes out first. With the list
    // empty again, c is taken from the chunk, directly behind b.
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(&pool.Allocate(), &b);
    EXPECT_EQ(&pool.Allocate(), &a);
    IndexListNode& c = pool.Allocate();
    EXPECT_EQ(&c, &b + 1);

    // With c on the free list, a Reset that kept the list would hand out c next; the emptied list
    // sends Allocate back to the start of the first chunk.
    pool.Free(c);
    pool.Reset();
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(&pool.Allocate(), &a);  // the first element of the first chunk, not c
}

TEST(FreeListPoolTest, ListOperations)
{
    FreeListPool<IndexListNode> pool;
    IndexListNode* head = nullptr;
    pool.AppendToList(head, 3);
    pool.AppendToList(head, 1);
    pool.AppendToList(head, 3);
    EXPECT_EQ(Values(head), (std::vector<int>{3, 1, 3}));

    IndexListNode* firstNode = head;
    // Only the first match goes: 3, 1, 3 becomes 1, 3, and head itself must move because the match
    // was the first node.
    pool.RemoveFromList(head, 3);
    EXPECT_EQ(Values(head), (std::vector<int>{1, 3}));
    EXPECT_EQ(pool.GetFreeCount(), 1);
    pool.AppendToList(head, 7);
    EXPECT_EQ(head->next->next, firstNode);  // the released node came back
    EXPECT_EQ(Values(head), (std::vector<int>{1, 3, 7}));

    pool.RemoveFromList(head, 3);  // from the middle
    EXPECT_EQ(Values(head), (std::vector<int>{1, 7}));
    pool.RemoveFromList(head, 7);  // the tail
    EXPECT_EQ(Values(head), (std::vector<int>{1}));

    const int freeBefore = pool.GetFreeCount();
    pool.RemoveFromList(head, 99);
    EXPECT_EQ(Values(head), (std::vector<int>{1}));
    IndexListNode* empty = nullptr;
    pool.RemoveFromList(empty, 1);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(pool.GetFreeCount(), freeBefore);
}

// The lists with a tail pointer give the same values and the same node reuse as the plain
// ones, judged against them over random appends and removals (head, middle, tail, absent).
TEST(FreeListPoolTest, TailedListsMatchThePlainListsAndKeepTheirTail)
{
    // Separate pools receive the same calls, so equal free counts after each step show that both
    // variants release and reuse nodes alike.
    FreeListPool<IndexListNode> plainPool;
    FreeListPool<IndexListNode> tailedPool;
    IndexListNode* plain = nullptr;
    IndexListNode* head = nullptr;
    IndexListNode* tail = nullptr;
    std::mt19937 random(13);
    for (int step = 0; step < 4000; ++step)
    {
        const int value = int(random() % 8);
        if (random() % 5 < 3)
        {
            plainPool.AppendToList(plain, value);
            tailedPool.AppendToList(head, tail, value);
        }
        else
        {
            plainPool.RemoveFromList(plain, value);
            tailedPool.RemoveFromList(head, tail, value);
        }
        ASSERT_EQ(Values(head), Values(plain)) << "step " << step;
        // Stays null for an empty list, so the check below also demands that removing the last
        // node resets tail to null.
        const IndexListNode* last = nullptr;
        for (const IndexListNode* node = head; node != nullptr; node = node->next)
        {
            last = node;
        }
        ASSERT_EQ(tail, last) << "step " << step;
        ASSERT_EQ(tailedPool.GetFreeCount(), plainPool.GetFreeCount()) << "step " << step;
    }
}

TEST(SlotVectorTest, ReusesMostRecentlyFreedSlotFirst)
{
    SlotVector<Slot> slots;
    EXPECT_EQ(slots.Append({0, 10}), 0);
    EXPECT_EQ(slots.Append({0, 11}), 1);
    EXPECT_EQ(slots.Append({0, 12}), 2);
    slots.Free(1);
    EXPECT_EQ(slots.GetCount(), 2);
    EXPECT_EQ(slots.GetSize(), 3);
    EXPECT_EQ(slots.Append({0, 13}), 1);
    EXPECT_EQ(slots[1].ref, 1);
    EXPECT_EQ(slots[1].payload, 13);

    // Slot 2 was freed last and is reused first, then 0; with no free slot left, the next id is
    // the old size, 3.
    slots.Free(0);
    slots.Free(2);
    EXPECT_EQ(slots.Append({0, 0}), 2);
    EXPECT_EQ(slots.Append({0, 0}), 0);
    EXPECT_EQ(slots.Append({0, 0}), 3);
}

TEST(SlotVectorTest, FreeListLinksAreComplementedIds)
{
    SlotVector<Slot> slots;
    for (int i = 0; i < 8; ++i)
    {
        slots.Append({0, i});
    }
    // The first slot freed has no successor and gets the end mark. Slot 4 then links to 7 as ~7 =
    // -8; the negative value tells a free slot from a live one, whose ref is positive.
    slots.Free(7);
    EXPECT_EQ(slots[7].ref, FREE_LIST_END);
    slots.Free(4);
    EXPECT_EQ(slots[4].ref, -8);     // ~7
    EXPECT_EQ(slots[4].payload, 4);  // the payload is not touched
    EXPECT_EQ(slots.GetFreeHead(), 4);

    // A second Free must be ignored: otherwise slot 4 would link to itself and the count would
    // drop below the six live slots.
    slots.Free(4);  // twice: no change
    EXPECT_EQ(slots.GetCount(), 6);
    EXPECT_EQ(slots[4].ref, -8);
    EXPECT_EQ(slots.GetFreeHead(), 4);
}

TEST(SlotVectorTest, DecRefFreesAtZero)
{
    SlotVector<Slot> slots;
    const int id = slots.Append({0, 0});
    slots[id].ref = 2;
    slots.DecRef(id);
    EXPECT_TRUE(slots.IsValid(id));
    EXPECT_EQ(slots[id].ref, 1);
    // The count reaches zero here, so the slot joins the free list just as with Free, and the next
    // Append gets the same id.
    slots.DecRef(id);
    EXPECT_FALSE(slots.IsValid(id));
    EXPECT_EQ(slots[id].ref, FREE_LIST_END);
    EXPECT_EQ(slots.GetCount(), 0);
    EXPECT_EQ(slots.Append({0, 0}), id);
}

TEST(SlotVectorTest, IsValidRejectsEverythingOutside)
{
    SlotVector<Slot> slots;
    slots.Append({0, 0});
    slots.Append({0, 0});
    slots.Free(0);
    // With size 2 and slot 0 freed, the list has negative ids, a freed one, the size itself and
    // one beyond. The last entry is the smallest int, written as a subtraction because 2147483648
    // does not fit an int literal.
    for (int id : {-1, 0, 2, 3, FREE_LIST_END, -2147483647 - 1})
    {
        EXPECT_FALSE(slots.IsValid(id)) << id;
    }
    EXPECT_TRUE(slots.IsValid(1));
}

TEST(SlotVectorTest, IteratesLiveSlotsInAscendingOrder)
{
    SlotVector<Slot> slots;
    EXPECT_EQ(slots.Begin(), slots.End());
    for (int i = 0; i < 3; ++i)
    {
        slots.Append({0, i});
    }
    slots.Free(0);
    slots.Free(1);
    // Begin has to skip the freed slots 0 and 1. The end iterator's id is the size, 3, not the
    // last live id.
    auto it = slots.Begin();
    EXPECT_EQ(it.Id(), 2);
    it.Next();
    EXPECT_EQ(it, slots.End());
    EXPECT_EQ(it.Id(), 3);
    it.Next();  // at the end it stays there
    EXPECT_EQ(it, slots.End());

    slots.Free(2);
    EXPECT_EQ(slots.Begin(), slots.End());

    for (int i = 0; i < 6; ++i)
    {
        slots.Append({0, i});
    }
    slots.Free(4);
    slots.Free(0);
    EXPECT_EQ(LiveIds(slots), (std::vector<int>{1, 2, 3, 5}));
}

TEST(SlotVectorTest, ClearStartsIdsAgain)
{
    // Keeping the memory or releasing it must make no difference to the ids and counts seen
    // afterwards.
    for (bool freeMemory : {false, true})
    {
        SlotVector<Slot> slots;
        slots.Append({0, 0});
        slots.Append({0, 0});
        slots.Free(0);
        slots.Clear(freeMemory);
        EXPECT_EQ(slots.GetCount(), 0);
        EXPECT_EQ(slots.GetSize(), 0);
        EXPECT_EQ(slots.Begin(), slots.End());
        EXPECT_EQ(slots.Append({0, 0}), 0);
    }
}

TEST(PagedSparseArrayTest, NewArrayHoldsNothing)
{
    ScalarSet set;
    EXPECT_EQ(set.GetPageCount(), 0u);
    EXPECT_EQ(set.GetChunkCount(), 1);
    for (int id : {0, 1, 1023, 1024, -1, 2147483647})
    {
        EXPECT_FALSE(set.Contains(id)) << id;
    }
}

TEST(PagedSparseArrayTest, SetGrowsPagesOnDemand)
{
    ScalarSet set;
    set.Resize(3);
    // 5000 / 1024 is 4, so page 4 is needed and the page count grows from 3 to 5. True means the
    // id had no value before.
    EXPECT_TRUE(set.Set(5000, 1.5f));
    EXPECT_EQ(set.GetPageCount(), 5u);
    EXPECT_TRUE(set.Contains(5000));
    EXPECT_FALSE(set.Contains(4999));
    EXPECT_EQ(set.Get(5000), 1.5f);
    EXPECT_FALSE(set.Set(5000, 2.5f));  // overwrite
    EXPECT_EQ(set.Get(5000), 2.5f);

    // Ids 1023 and 1024 lie on two pages; 0 and 1024 share a key.
    EXPECT_TRUE(set.Set(1024, 4.0f));
    EXPECT_FALSE(set.Contains(0));
    EXPECT_FALSE(set.Contains(1023));

    // False means rejected here, not overwritten: a negative id stores nothing and adds no page.
    EXPECT_FALSE(set.Set(-1, 9.0f));
    EXPECT_FALSE(set.Contains(-1));
    EXPECT_EQ(set.GetPageCount(), 5u);
}

TEST(PagedSparseArrayTest, ClearKeepsThePageCount)
{
    UVSet set;
    set.Set(3, Wm4::Vector2f(1, 2));
    set.Set(2100, Wm4::Vector2f(3, 4));
    const unsigned pages = set.GetPageCount();
    set.Clear();
    EXPECT_EQ(set.GetPageCount(), pages);
    EXPECT_FALSE(set.Contains(3));
    EXPECT_FALSE(set.Contains(2100));
}

TEST(PagedSparseArrayTest, TriangleGetStopsAtTheFirstMissingCorner)
{
    UVSet set;
    set.Set(1, Wm4::Vector2f(1, 1));
    set.Set(3, Wm4::Vector2f(3, 3));
    const Wm4::Vector2f untouched(-9, -9);
    Wm4::Vector2f out[3] = {untouched, untouched, untouched};
    // Corners are read in order and written as they are found: 1 is copied, 2 is missing, and 3 is
    // not copied although it is set. After false, out may be partly filled.
    EXPECT_FALSE(set.Get({1, 2, 3}, out));
    EXPECT_EQ(out[0], Wm4::Vector2f(1, 1));
    EXPECT_EQ(out[1], untouched);
    EXPECT_EQ(out[2], untouched);
    set.Set(2, Wm4::Vector2f(2, 2));
    EXPECT_TRUE(set.Get({1, 2, 3}, out));
    EXPECT_EQ(out[2], Wm4::Vector2f(3, 3));
    EXPECT_FALSE(set.Get({1, 2, 99999}, out));  // a corner beyond the page count
}

TEST(PagedSparseArrayTest, ResizeKeepsOneSpareChunk)
{
    ScalarSet set;
    const unsigned chunk = unsigned(set.GetChunkSize());
    EXPECT_EQ(chunk, 65536u / sizeof(ScalarSet::Page));
    // These pages fill the first chunk exactly, yet a second is present; in the same way zero
    // pages still leave one.
    set.Resize(chunk);
    EXPECT_EQ(set.GetChunkCount(), 2);
    EXPECT_EQ(set.GetPageCount(), chunk);
    set.Resize(0);
    EXPECT_EQ(set.GetChunkCount(), 1);
    EXPECT_EQ(set.GetPageCount(), 0u);
}

TEST(PagedSparseArrayTest, ShrinkingDropsTheValuesOfLostPages)
{
    ScalarSet set;
    const int chunk = set.GetChunkSize();
    const int inFirstChunk = 5 * 1024 + 7;
    const int inSecondChunk = (chunk + 2) * 1024;
    set.Set(10, 1.0f);
    set.Set(inFirstChunk, 2.0f);
    set.Set(inSecondChunk, 3.0f);
    ASSERT_EQ(set.GetChunkCount(), 2);
    // Pages 0 and 1 stay. Page 5 shares their chunk, so dropping whole chunks would not be enough
    // to lose its value, and growing again below must not bring it back.
    set.Resize(2);
    EXPECT_TRUE(set.Contains(10));
    EXPECT_FALSE(set.Contains(inFirstChunk));
    EXPECT_FALSE(set.Contains(inSecondChunk));
    set.Resize(unsigned(chunk + 5));
    EXPECT_TRUE(set.Contains(10));
    EXPECT_FALSE(set.Contains(inFirstChunk));
    EXPECT_FALSE(set.Contains(inSecondChunk));
    EXPECT_TRUE(set.Set(inFirstChunk, 4.0f));
}
