#pragma once
// A junction of the river network for the flow computation: a point where
// reaches begin or end, with a small storage of its own. It finds the common
// water depth of its reach ends by bisection on their discharge balance,
// hands every reach the boundary values that follow from that depth, and
// exchanges water with its storage through an orifice law.
//
// While a node lives, every reach that begins at it carries flagA = 1 and
// every reach that ends at it flagB = 1; destroying the node clears them. A
// node is moved, never copied, so that one node clears each mark once.

#include "brindle/river/Edge.h"

#include <cstdint>
#include <vector>

class RiverNode {
public:
    std::int32_t id = 0;       // names its files Node<id>.info and Node<id>.data
    double x = 0.0;            // position (m)
    double y = 0.0;
    double z = 0.0;            // elevation given at construction, also the storage bottom
    double depth = 0.0;        // water depth of the junction (m)
    double gravity = 9.81;
    std::int32_t nEdges = 0;
    std::vector<std::int32_t> endFlags;     // > 0: the reach begins at the node; else it ends there
    std::int32_t maxIterations = 50;        // bisection iterations
    double dryArea = 0.0;                   // flow area below which a reach end counts dry
    double maxHeight = 0.0;                 // largest depth of the storage, lowest upper bisection bound
    double inflow = 0.0;                    // inflow into the node (m3/s)
    double exchangeCoefficient = 0.4;       // orifice law between junction and storage
    std::vector<double> storage;            // bottom elevation, plan area (m2)
    std::vector<std::int32_t> edgeIndices;  // positions of the reaches in the network's list
    std::vector<Edge>* edges = nullptr;     // the network's list of reaches (not owned)
    std::int32_t storeActive = 0;
    std::int32_t storeCount = 0;
    std::vector<double> timestore;
    std::vector<double> depthStore;

    // Node id at (x, y, z) joining the n reaches at the given positions of the
    // list edges, with their end flags. The reaches must be set up (Edge::init):
    // the construction solves the start depth with their flow state.
    RiverNode(std::int32_t id, double x, double y, double z, std::int32_t n, const std::int32_t* positions,
              std::vector<Edge>& edges, const std::int32_t* flags);
    RiverNode(double x, double y, double z, std::int32_t n, const std::int32_t* positions, std::vector<Edge>& edges,
              const std::int32_t* flags);
    RiverNode(double x, double y, std::int32_t n, const std::int32_t* positions, std::vector<Edge>& edges,
              const std::int32_t* flags);
    // A node without reaches cannot be built: these raise std::out_of_range.
    RiverNode(double x, double y);
    RiverNode();
    ~RiverNode();
    RiverNode(const RiverNode&) = delete;
    RiverNode& operator=(const RiverNode&) = delete;
    RiverNode(RiverNode&& other) noexcept;
    RiverNode& operator=(RiverNode&& other) noexcept;

    int initWaterLevel();
    // Solves the junction depth; dt > 0 also exchanges with the storage.
    int solveWaterLevel(double dt);
    double getVolume() const;
    double getMaxCourantNumber(double dt);
    int setInflow(double value);
    int setSurfaceLevel(double level);
    int storeResult(double time);
    int resetStore();
    int initFileOutput() const;
    int writeData() const;

    double getArea() const { return storage.size() > 1 ? storage[1] : 0.0; }
    void setArea(double area);

private:
    void construct(std::int32_t id, double x, double y, double z, std::int32_t n, const std::int32_t* positions,
                   std::vector<Edge>& edges, const std::int32_t* flags);
    void release();
    Edge& edgeAt(std::int32_t j) const;
};
