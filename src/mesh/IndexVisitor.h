#pragma once

#include <vector>

/// Receives the ids of a vertex's triangles or edges: Begin once, Add per id in list order, End
/// once; End's result becomes the visit's result.
class IndexVisitor
{
public:
    virtual void Begin() = 0;
    virtual void Add(int id) = 0;
    virtual int End() = 0;

protected:
    ~IndexVisitor() = default;
};

/// Gathers the visited ids into `ids`, emptied at every Begin. End returns the number of ids.
class IndexCollector final : public IndexVisitor
{
public:
    void Begin() override { ids.clear(); }
    void Add(int id) override { ids.push_back(id); }
    int End() override { return int(ids.size()); }

    std::vector<int> ids;
};
