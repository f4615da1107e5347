#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/Vector3.h"
#include "mesh/ChunkPool.h"
#include "param/ParamVertex.h"

/// A read-only dense grid of the records for the list build: the points sorted by cell, cells
/// numbered x fastest over the records' box, so one row of cells is one run of points and the
/// searches of nearby records read nearby memory.
class NearGrid
{
public:
    struct Point
    {
        Wm4::Vector3f position;
        ParamVertex* vertex;
    };

    /// Cells of the given size, or larger where the records' box would need more than maxCells
    /// of them. False when no record has a finite position.
    bool Build(const ChunkPool<ParamVertex*>& records, double size, double maxCells)
    {
        const unsigned int count = unsigned(records.GetCount());
        bool any = false;
        for (unsigned int i = 0; i < count; ++i)
        {
            const Wm4::Vector3f& p = records.ElementAt(i)->position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            {
                continue;
            }
            for (int k = 0; k < 3; ++k)
            {
                low[k] = any ? std::min(low[k], double(p[k])) : double(p[k]);
                high[k] = any ? std::max(high[k], double(p[k])) : double(p[k]);
            }
            any = true;
        }
        if (!any)
        {
            return false;
        }
        cellSize = size;
        for (;;)
        {
            double cells = 1.0;
            for (int k = 0; k < 3; ++k)
            {
                extent[k] = (high[k] - low[k]) / cellSize + 1.0;
                cells *= std::floor(extent[k]);
            }
            if (cells <= maxCells)
            {
                break;
            }
            cellSize *= 1.01 * std::cbrt(cells / maxCells);
        }
        for (int k = 0; k < 3; ++k)
        {
            n[k] = int(std::floor(extent[k]));
        }
        start.assign(std::size_t(n[0]) * std::size_t(n[1]) * std::size_t(n[2]) + 1, 0);
        std::vector<std::uint32_t> cellOf(count, 0);
        for (unsigned int i = 0; i < count; ++i)
        {
            const Wm4::Vector3f& p = records.ElementAt(i)->position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            {
                cellOf[i] = std::uint32_t(-1);
                continue;
            }
            cellOf[i] =
                std::uint32_t(Index(Coordinate(p.x, 0), Coordinate(p.y, 1), Coordinate(p.z, 2)));
            ++start[cellOf[i] + 1];
        }
        double squares = 0.0;
        for (std::size_t c = 1; c < start.size(); ++c)
        {
            // start[c] still holds the count of cell c - 1.
            squares += double(start[c]) * double(start[c]);
            start[c] += start[c - 1];
        }
        cellShare = start.back() == 0 ? 0.0 : squares / double(start.back());
        points.resize(start.back());
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (unsigned int i = 0; i < count; ++i)
        {
            if (cellOf[i] != std::uint32_t(-1))
            {
                ParamVertex* r = records.ElementAt(i);
                points[fill[cellOf[i]]++] = Point{r->position, r};
            }
        }
        return true;
    }

    int Coordinate(double value, int axis) const
    {
        const double c = std::floor((value - low[axis]) / cellSize);
        return c < 0.0 ? 0 : (c >= double(n[axis]) ? n[axis] - 1 : int(c));
    }
    std::size_t Index(int x, int y, int z) const
    {
        return (std::size_t(z) * std::size_t(n[1]) + std::size_t(y)) * std::size_t(n[0]) +
               std::size_t(x);
    }

    int CellCount(int axis) const { return n[axis]; }
    /// The mean over the points of the number of points in their cell, a point itself counted:
    /// what a search of the cells around a point reads, over 27.
    double GetMeanCellShare() const { return cellShare; }

    /// The points of the cells [x - 1, x + 1] x [y - 1, y + 1] x [z - 1, z + 1] (clamped to
    /// the grid) into the gathered arrays, row by row; gatheredLow and gatheredHigh name the
    /// cells covered.
    void Gather(int x, int y, int z)
    {
        gatheredLow[0] = std::max(x - 1, 0);
        gatheredLow[1] = std::max(y - 1, 0);
        gatheredLow[2] = std::max(z - 1, 0);
        gatheredHigh[0] = std::min(x + 1, n[0] - 1);
        gatheredHigh[1] = std::min(y + 1, n[1] - 1);
        gatheredHigh[2] = std::min(z + 1, n[2] - 1);
        gx.clear();
        gy.clear();
        gz.clear();
        gv.clear();
        for (int cz = gatheredLow[2]; cz <= gatheredHigh[2]; ++cz)
            for (int cy = gatheredLow[1]; cy <= gatheredHigh[1]; ++cy)
            {
                const std::uint32_t begin = start[Index(gatheredLow[0], cy, cz)];
                const std::uint32_t end = start[Index(gatheredHigh[0], cy, cz) + 1];
                for (std::uint32_t k = begin; k < end; ++k)
                {
                    gx.push_back(points[k].position.x);
                    gy.push_back(points[k].position.y);
                    gz.push_back(points[k].position.z);
                    gv.push_back(points[k].vertex);
                }
            }
        squared.resize(gx.size());
        passing.resize(gx.size());
    }

    std::vector<Point> points;
    std::vector<std::uint32_t> start;
    /// The last Gather: coordinates in double precision, records, and scratch for the squared
    /// distances of one search and the candidates that pass its bound.
    std::vector<double> gx, gy, gz, squared;
    std::vector<std::uint32_t> passing;
    std::vector<ParamVertex*> gv;
    int gatheredLow[3] = {0, 0, 0};
    int gatheredHigh[3] = {0, 0, 0};

private:
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
    double extent[3] = {0.0, 0.0, 0.0};
    int n[3] = {0, 0, 0};
    double cellSize = 0.0;
    double cellShare = 0.0;
};
