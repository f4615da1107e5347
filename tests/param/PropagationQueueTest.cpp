#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "param/PropagationQueue.h"

namespace
{

// The queue against the ordered multiset it stands in for: entries keyed by distance alone,
// a new entry placed after every equal key, removal found again through the record. Few
// distinct distances, so most comparisons are ties.
TEST(PropagationQueueTest, MatchesAnOrderedMultisetUnderInsertRequeueRemoveAndPop)
{
    struct Less
    {
        bool operator()(const ParamVertex* a, const ParamVertex* b) const
        {
            return a->distance < b->distance;
        }
    };
    std::vector<ParamVertex> records(64);
    std::vector<bool> queued(records.size(), false);
    std::multiset<ParamVertex*, Less> model;
    PropagationQueue queue;
    std::mt19937 random(11);
    auto removeFromModel = [&](ParamVertex* r)
    {
        auto it = model.lower_bound(r);
        while (*it != r)
        {
            ++it;
        }
        model.erase(it);
    };
    for (int step = 0; step < 20000; ++step)
    {
        const std::size_t i = random() % records.size();
        ParamVertex* r = &records[i];
        const int op = int(random() % 4);
        if (op == 0 && !queued[i])
        {
            r->distance = float(random() % 6);
            model.insert(r);
            queue.Insert(*r);
            queued[i] = true;
        }
        else if (op == 1 && queued[i])
        {
            // Take out, maybe lower the key, put back: behind its whole key group.
            removeFromModel(r);
            if (random() % 2 == 0 && r->distance > 0.0f)
            {
                r->distance -= 1.0f;
            }
            model.insert(r);
            queue.Requeue(*r);
        }
        else if (op == 2 && queued[i])
        {
            removeFromModel(r);
            queue.Remove(*r);
            queued[i] = false;
        }
        else if (op == 3 && !model.empty())
        {
            ParamVertex* expected = *model.begin();
            model.erase(model.begin());
            ASSERT_EQ(&queue.PopFront(), expected) << "step " << step;
            queued[std::size_t(expected - records.data())] = false;
        }
        ASSERT_EQ(queue.GetSize(), int(model.size()));
    }
}

}  // namespace
