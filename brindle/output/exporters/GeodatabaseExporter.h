#pragma once
// Writes the model as two file geodatabases in the model directory, through
// Vaultlink:
//   Model2D.gdb   Topo (one feature per triangle), Topo4 (the vertical face
//                 between every pair of neighbouring triangles), Houses
//                 (walls and roofs of house and wall polygons)
//   Result2D.gdb  Topo_decimated (one feature per triangle not merged into
//                 another)
// init replaces both geodatabases; every export opens its geodatabase,
// creates its feature class, writes the features under a write lock and
// closes everything again. A failure is reported with the library's text and
// the operation returns 1; what the export holds open at that moment (row,
// write lock, table, geodatabase) is given back, and the features already
// inserted stay.

#include "brindle/output/exporters/AbstractTriangleNetExporter.h"

#include <memory>
#include <string>
#include <vector>

class IDatabase;

// A database object of Vaultlink, released when the last holder goes.
using DatabaseHolder = std::shared_ptr<IDatabase>;

// Throws MsgException with the database's last error text when result is false.
void checkDatabaseResult(DatabaseHolder database, bool result);

class GeodatabaseExporter : public AbstractTriangleNetExporter {
public:
    // The function that makes new database objects: Vaultlink's CreateDatabase.
    using DatabaseFactory = IDatabase* (*)();

    GeodatabaseExporter();
    // With another maker of database objects (tests put a checking layer
    // between the exporter and Vaultlink this way).
    explicit GeodatabaseExporter(DatabaseFactory factory);
    ~GeodatabaseExporter() override;

    // Deletes and creates anew Model2D.gdb and Result2D.gdb in the model
    // directory; the model output name is not used. 0 ready, 1 failed.
    int init(const std::string& modelDirectory, const std::string& modelOutputName) override;
    int exportTopo(TriangleNet& net) override;
    int exportTopo4(TriangleNet& net) override;
    int exportTopoDecimated(TriangleNet& net) override;
    int exportHouses(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                     std::vector<int>& houseIndices) override;

    const std::wstring& getModelDatabasePath() const { return modelDatabasePath; }
    const std::wstring& getResultDatabasePath() const { return resultDatabasePath; }

private:
    class Session;

    // A new database object; throws MsgException naming path when there is none.
    DatabaseHolder newDatabase(const std::wstring& path) const;

    // Opens the geodatabase, creates the feature class from definition, runs
    // writeFeatures under the write lock and closes everything. 0, or 1 after
    // reporting the failure.
    template <class WriteFeatures>
    int exportInto(const std::wstring& databasePath, const std::string& definition, WriteFeatures&& writeFeatures);

    std::wstring modelDatabasePath;
    std::wstring resultDatabasePath;
    DatabaseFactory createDatabase;
};
