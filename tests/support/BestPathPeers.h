#pragma once

// Well-known peers of the best-path solvers, for the tests and benchmarks:
// the same problems solved the plain way.

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "terrain/GeodesicPathSolver.h"
#include "terrain/TerrainGridPath.h"

namespace test {

// The Boost Graph Library's Dijkstra over the grid's own steps, every step
// whose slope lies strictly within +-limit degrees stored as a directed
// edge: the length from the grid's start to its end, with the planar points
// of the path from the start to the end in `path`. Like the grid's own
// solve, it stops once the end is taken off the queue.
inline double BoostGridDijkstra(const TerrainGridPath &grid, double limitDegrees,
                                std::vector<kmt::Vector2D> &path) {
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS,
                                        boost::no_property,
                                        boost::property<boost::edge_weight_t, double>>;
    struct EndReached {};
    struct StopAtEnd : boost::default_dijkstra_visitor {
        size_t end;
        void examine_vertex(size_t v, const Graph &) const {
            if (v == end)
                throw EndReached{};
        }
    };
    const double limit = std::tan(limitDegrees * 3.14159265358979323846 / 180.0);
    Graph graph(size_t(grid.VertexCount()));
    std::vector<GridPathEdge> steps;
    for (int32_t v = 0; v < grid.VertexCount(); ++v) {
        grid.StepsOf(v, steps);
        for (const GridPathEdge &step : steps)
            if (-limit < step.slope && step.slope < limit)
                boost::add_edge(size_t(v), size_t(step.target), step.length, graph);
    }
    std::vector<double> distance(size_t(grid.VertexCount()));
    std::vector<size_t> predecessor(size_t(grid.VertexCount()));
    const auto index = boost::get(boost::vertex_index, graph);
    const size_t start = size_t(grid.StartVertex()), end = size_t(grid.TargetVertex());
    try {
        StopAtEnd stop;
        stop.end = end;
        boost::dijkstra_shortest_paths(
            graph, start,
            boost::distance_map(boost::make_iterator_property_map(distance.begin(), index))
                .predecessor_map(boost::make_iterator_property_map(predecessor.begin(), index))
                .visitor(stop));
    } catch (const EndReached &) {
    }
    path.clear();
    if (end != start && predecessor[end] == end)
        return distance[end];
    for (size_t v = end;; v = predecessor[v]) {
        path.push_back({grid.Point(int32_t(v))[0], grid.Point(int32_t(v))[1]});
        if (v == start)
            break;
    }
    std::reverse(path.begin(), path.end());
    return distance[end];
}

// Dijkstra along the mesh edges from the first vertex to the last: an upper
// bound of the geodesic between the two corners.
inline double MeshEdgeDijkstra(const GeodesicPathSolver &solver) {
    std::vector<double> best(size_t(solver.VertexCount()), std::numeric_limits<double>::max());
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    best[0] = 0.0;
    queue.push({0.0, 0});
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > best[size_t(v)])
            continue;
        for (int32_t e : solver.IncidentEdges(v)) {
            const int32_t u = solver.EdgeVertex(e, 0) == v ? solver.EdgeVertex(e, 1)
                                                            : solver.EdgeVertex(e, 0);
            const double next = d + solver.EdgeLengthOf(e);
            if (next < best[size_t(u)]) {
                best[size_t(u)] = next;
                queue.push({next, u});
            }
        }
    }
    return best.back();
}

} // namespace test
