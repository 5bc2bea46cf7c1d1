/*
 * Writes the mesh and the houses as polygon features into two geodatabases in the model directory.
 * init deletes both and creates them again, and it sets the paths every export uses, so it must
 * run first. Each export goes through exportInto: a fresh database object is wrapped in a Session,
 * the table is created from a feature class definition, a callback writes the rows, and finish
 * closes everything. Any failure is thrown as a MsgException, Session's destructor gives back
 * whatever is still open, and exportInto hands the text to reportError. Topo, Topo4 and Houses go
 * to the model database, and Topo_decimated goes to the result database.
 */
#include "brindle/output/exporters/GeodatabaseExporter.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/MsgException.h"
#include "Common/Polygon.h"
#include "Common/Reporting.h"
#include "Common/TextHelpers.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/output/exporters/ExportGeometry.h"
#include "brindle/output/exporters/FeatureClassDefinitions.h"
#include "brindle/readers/PolygonFileReader.h"
#include "vaultlink/Vaultlink.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

using exportgeometry::triangleCountOf;

// A null error text becomes an empty message instead of building a string from a null pointer.
[[noreturn]] void throwText(const char* text)
{
    throw MsgException(std::string(text ? text : ""));
}

} // namespace

void checkDatabaseResult(DatabaseHolder database, bool result)
{
    if (!result)
        throwText(database->GetLastErrorText());
}

// What one export holds open in its geodatabase. Every step checks its result
// and throws the text of the object that failed; after a failure the
// destructor gives back what is still open, best effort and in this order:
// the row, the write lock, the table, the geodatabase. Its results are not
// used, so the first error text is the one reported.
class GeodatabaseExporter::Session {
public:
    // The session takes over the holder, so the database object lives as long as the session.
    explicit Session(DatabaseHolder database) : database_(std::move(database)) {}
    ~Session() { release(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void openDatabase(const std::wstring& path)
    {
        checkDatabaseResult(database_, database_->OpenGeodatabase(path.c_str()));
        // open_ is set only after the open has succeeded, so release closes only a geodatabase
        // that was actually opened.
        open_ = true;
    }

    void createTable(const std::string& definition)
    {
        ITable* table = nullptr;
        const bool ok = database_->CreateTable(definition.c_str(), &table, L"");
        // The table object is ours also when the creation failed.
        table_ = table;
        checkDatabaseResult(database_, ok);
        if (!table_)
            throwText("Failed to create the table :  : no table object");
        // locked_ is set only after SetWriteLock has succeeded, so release never frees a lock that
        // was never taken.
        checkTable(table_->SetWriteLock());
        locked_ = true;
    }

    // Starts a feature with a ring of n points.
    void newRow(int n, const double* x, const double* y, const double* z)
    {
        IRow* row = nullptr;
        const bool ok = table_->CreatePolygonRow(n, x, y, z, &row);
        // The row is stored before its result is checked, so that release frees it even when the
        // creation failed.
        row_ = row;
        checkTable(ok);
        if (!row_)
            throwText(" : no row object");
    }

    // These need a row started by newRow, and the field names must match the fields of the table's
    // definition.
    void setInteger(const wchar_t* field, int value) { checkRow(row_->SetInteger(field, value)); }
    void setDouble(const wchar_t* field, double value) { checkRow(row_->SetDouble(field, value)); }

    void insertRow()
    {
        checkTable(table_->Insert(row_));
        // The row is released only after Insert has succeeded; if Insert fails, row_ stays set for
        // release.
        row_->Release();
        row_ = nullptr;
    }

    // The regular end: write lock, table and geodatabase closed, each checked.
    void finish()
    {
        // Each flag is cleared before its close call, so a close that fails is not repeated by
        // release during unwinding.
        locked_ = false;
        checkTable(table_->FreeWriteLock());
        ITable* table = table_;
        table_ = nullptr;  // gone after the close, whatever it answers
        checkDatabaseResult(database_, database_->CloseTable(table));
        open_ = false;
        checkDatabaseResult(database_, database_->CloseGeodatabase());
    }

private:
    void checkTable(bool result)
    {
        if (!result)
            throwText(table_->GetLastErrorText());
    }

    void checkRow(bool result)
    {
        if (!result)
            throwText(row_->GetLastErrorText());
    }

    // Runs from the destructor: results are ignored and nothing may throw, in the reverse order of
    // opening.
    void release() noexcept
    {
        if (row_) {
            row_->Release();
            row_ = nullptr;
        }
        if (table_ && locked_)
            table_->FreeWriteLock();
        locked_ = false;
        if (table_) {
            database_->CloseTable(table_);
            table_ = nullptr;
        }
        if (open_) {
            database_->CloseGeodatabase();
            open_ = false;
        }
    }

    DatabaseHolder database_;
    ITable* table_ = nullptr;
    IRow* row_ = nullptr;
    bool locked_ = false;
    bool open_ = false;
};

GeodatabaseExporter::GeodatabaseExporter() : createDatabase(&CreateDatabase) {}

// A null factory falls back to CreateDatabase.
GeodatabaseExporter::GeodatabaseExporter(DatabaseFactory factory)
    : createDatabase(factory ? factory : &CreateDatabase)
{
}

GeodatabaseExporter::~GeodatabaseExporter() = default;

DatabaseHolder GeodatabaseExporter::newDatabase(const std::wstring& path) const
{
    IDatabase* database = createDatabase();
    if (!database)
        throw MsgException("Failed to create a database object for " + narrowString(path) + " : out of memory");
    // Every call makes a new database object; the holder's deleter calls Release on it.
    return DatabaseHolder(database, [](IDatabase* d) { d->Release(); });
}

// The paths are joined with "/"; the output name is not used.
int GeodatabaseExporter::init(const std::string& modelDirectoryName, const std::string& /*modelOutputName*/)
{
    const std::wstring modelDirectory = widenString(modelDirectoryName);
    modelDatabasePath = modelDirectory + L"/" + widenString(modelfile::modelDatabase);
    resultDatabasePath = modelDirectory + L"/" + widenString(modelfile::resultDatabase);
    try {
        {
            // Neither geodatabase needs to exist yet.
            DatabaseHolder database = newDatabase(modelDatabasePath);
            // The delete results are not checked, so a geodatabase that does not exist yet is no
            // error.
            database->DeleteGeodatabase(modelDatabasePath.c_str());
            database->DeleteGeodatabase(resultDatabasePath.c_str());
        }
        {
            DatabaseHolder database = newDatabase(modelDatabasePath);
            checkDatabaseResult(database, database->CreateGeodatabase(modelDatabasePath.c_str()));
        }
        {
            DatabaseHolder database = newDatabase(resultDatabasePath);
            checkDatabaseResult(database, database->CreateGeodatabase(resultDatabasePath.c_str()));
        }
    } catch (const MsgException& e) {
        return reportError(e.what(), 1);
    }
    return 0;
}

template <class WriteFeatures>
int GeodatabaseExporter::exportInto(const std::wstring& databasePath, const std::string& definition,
                                    WriteFeatures&& writeFeatures)
{
    try {
        // The session is destroyed at the end of the try block: after finish nothing is left open,
        // and on a throw it releases everything before the catch.
        Session session(newDatabase(databasePath));
        session.openDatabase(databasePath);
        session.createTable(definition);
        writeFeatures(session);
        session.finish();
    } catch (const MsgException& e) {
        return reportError(e.what(), 1);
    }
    return 0;
}

int GeodatabaseExporter::exportTopo(TriangleNet& net)
{
    return exportInto(modelDatabasePath, TopoDefinitionXml, [&](Session& session) {
        const int count = triangleCountOf(net);
        double x[4], y[4], z[4];
        for (int t = 0; t < count; ++t) {
            const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(t)];
            // Every corner gets the triangle's own level, so each feature is a flat triangle.
            exportgeometry::triangleRing(net, triangle, x, y, z, [&](int) { return triangle.z; });
            int low = 0, middle = 0, high = 0;
            // The three edge classes are written sorted into Overflow1 to Overflow3.
            sortThree(triangle.edgeClass[0], triangle.edgeClass[1], triangle.edgeClass[2], low, middle, high);
            session.newRow(4, x, y, z);
            session.setDouble(L"Z", triangle.z);
            session.setInteger(L"AClass", triangle.classCode);
            session.setInteger(L"Overflow1", low);
            session.setInteger(L"Overflow2", middle);
            session.setInteger(L"Overflow3", high);
            // ID is the triangle's index in the net.
            session.setInteger(L"ID", t);
            session.insertRow();
        }
    });
}

int GeodatabaseExporter::exportTopo4(TriangleNet& net)
{
    return exportInto(modelDatabasePath, Topo4DefinitionXml, [&](Session& session) {
        const int count = triangleCountOf(net);
        double x[5], y[5], z[5];
        for (int t = 0; t < count; ++t) {
            const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(t)];
            for (int k = 0; k < 3; ++k) {
                const int n = triangle.neighbours[k];
                // Each pair of neighbours is written once, from its lower-numbered triangle;
                // because t is at least 0, a negative neighbour is skipped as well. For example,
                // with neighbours 3 and 7, the face is written at t = 3 and skipped at t = 7.
                if (n <= t || n >= count)
                    continue;
                const MeshTriangle& neighbour = net.triangleList[static_cast<std::size_t>(n)];
                exportgeometry::stepRing(net, triangle, k, neighbour, x, y, z);
                session.newRow(5, x, y, z);
                // The face's Z is the mean of both levels: 10 and 12 give 11.
                session.setDouble(L"Z", (triangle.z + neighbour.z) * 0.5);
                session.insertRow();
            }
        }
    });
}

int GeodatabaseExporter::exportTopoDecimated(TriangleNet& net)
{
    return exportInto(resultDatabasePath, TopoDecimatedDefinitionXml, [&](Session& session) {
        const int count = triangleCountOf(net);
        std::vector<exportgeometry::OutlineCorner> outline;
        std::vector<double> x, y, z;
        int number = 0;
        for (int t = 0; t < count; ++t) {
            const MeshTriangle& triangle = net.triangleList[static_cast<std::size_t>(t)];
            // A triangle with a merge target is written as part of its target's outline, not as a
            // feature of its own.
            if (triangle.mergeTarget != -1)
                continue;
            // Every point at the level of the triangle it belongs to.
            exportgeometry::mergedRing(net, t, outline, x, y, z, [&](const exportgeometry::OutlineCorner& c) {
                return net.triangleList[static_cast<std::size_t>(c.triangle)].z;
            });
            session.newRow(static_cast<int>(x.size()), x.data(), y.data(), z.data());
            // number counts only the written polygons, so the IDs run from 0 without gaps, unlike
            // t.
            session.setInteger(L"ID", number);
            ++number;
            session.setDouble(L"Z", triangle.z);
            session.insertRow();
        }
    });
}

int GeodatabaseExporter::exportHouses(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                      std::vector<int>& houseIndices)
{
    return exportInto(modelDatabasePath, HousesDefinitionXml, [&](Session& session) {
        std::vector<double> rx, ry, rz;
        double x[5], y[5], z[5];
        for (int h : houseIndices) {
            const Polygon& polygon = reader.polygons[static_cast<std::size_t>(h)];
            // One height per ring entry.
            const std::size_t m = std::min(polygon.vertexHeights.size(), polygon.ring.size());
            float smallest = 0.0f;
            float largest = 0.0f;
            if (m > 0) {
                const auto range = std::minmax_element(polygon.vertexHeights.begin(), polygon.vertexHeights.begin() + m);
                smallest = *range.first;
                largest = *range.second;
            }
            // The walls reach from 0.5 below the lowest height to 2.0 above the highest: heights 3
            // and 5 give 2.5 to 7. A house without heights gets -0.5 to 2.
            const double zmin = static_cast<double>(smallest - 0.5f);
            const double zmax = static_cast<double>(largest + 2.0f);
            // One wall is written for each consecutive pair of ring entries, giving m - 1 walls.
            for (std::size_t i = 0; i + 1 < m; ++i) {
                const PolygonNode& p = nodes[static_cast<std::size_t>(polygon.ring[i])];
                const PolygonNode& q = nodes[static_cast<std::size_t>(polygon.ring[i + 1])];
                exportgeometry::wallRing(p, q, zmin, zmax, x, y, z);
                session.newRow(5, x, y, z);
                session.insertRow();
            }
            // A ring of fewer than 4 points is no polygon for the geodatabase:
            // such a roof (and one without heights) is stored without points.
            const std::size_t roofPoints = m < 4 ? 0 : m;
            // The arrays hold one entry more than the roof uses, so their data pointers stay valid
            // even for an empty roof; every roof point is at zmax.
            rx.assign(1 + roofPoints, 0.0);
            ry.assign(1 + roofPoints, 0.0);
            rz.assign(1 + roofPoints, zmax);
            for (std::size_t i = 0; i < roofPoints; ++i) {
                const PolygonNode& p = nodes[static_cast<std::size_t>(polygon.ring[i])];
                rx[i] = p.x;
                ry[i] = p.y;
            }
            session.newRow(static_cast<int>(roofPoints), rx.data(), ry.data(), rz.data());
            session.insertRow();
        }
    });
}
