// Small file geodatabase API on GDAL's OpenFileGDB driver.
//
// The classes and functions carry the names of the vendor's File Geodatabase
// API that Vaultlink wraps, and behave like it where Vaultlink depends on it:
// every call returns an integer result code, 0 for success, and
// ErrorInfo::GetErrorDescription turns a code into a text. Nothing throws out
// of this layer, and GDAL's own error printing is silenced during every call.
//
// What GDAL would otherwise change silently is made explicit here:
// - Coordinates are stored on the precision grid of the table definition
//   (origins and scales of its spatial reference), not on GDAL's default
//   grid. A definition without scales gets GDAL's default grid.
// - Dates are stored as the calendar fields given, without a time zone
//   conversion (the tables are created with TIME_IN_UTC=NO).
// - Polygon rings are stored in the geodatabase's orientation: GDAL writes
//   outer rings clockwise, so a counter-clockwise or flat ring (for example a
//   vertical face) reads back with its points in reverse order.
// - A table or field name that GDAL would launder, a field type that GDAL
//   would change, and a default value that GDAL would drop (those of 16-bit
//   integer and single float fields) make the call fail instead.
// - Shape_Length and Shape_Area fields of a definition are created last and
//   are maintained by the geodatabase; rows cannot set them.
// - Indexes of a definition (other than those on the object id and the
//   shape, which the geodatabase keeps itself) are created as attribute
//   indexes; GDAL does not enforce IsUnique.
//
// Wide strings: units 0x00-0x7F are ASCII, units 0xFF80-0xFFFF stand for the
// bytes 0x80-0xFF (the form in which a byte string is widened unit by unit
// with sign extension), and every other unit is a code point encoded in
// UTF-8. Paths and names reach GDAL in that narrow form.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace filegdb {

// Result codes. 0 is success; every failure is one of the negative codes, and
// EnumRows::Next returns kNoMoreRows at the end of a search.
enum ResultCode : int {
  kSuccess = 0,
  kNoMoreRows = 1,
  kFailure = -2147467259,         // GDAL reported an error
  kInvalidArgument = -2147024809, // malformed definition, bad value or name
  kNotFound = -2147024894,        // missing geodatabase, table or field
  kNotOpen = -2147220985,         // object not open, not created or closed
  kAlreadyExists = -2147220653,   // geodatabase or table already there
  kNotSupported = -2147467263,    // definition item this layer cannot store
};

// Shape types of the shape buffer (shapefile numbering).
enum ShapeType : int {
  shapeNull = 0,
  shapePolyline = 3,
  shapePolygon = 5,
  shapePolylineZ = 13,
  shapePolygonZ = 15,
};

struct Point {
  double x;
  double y;
};

namespace detail {
struct DatasetState;
struct TableState;
} // namespace detail

class Row;
class EnumRows;
class Table;

// Buffer of a multipart line or polygon shape with optional z values.
class MultiPartShapeBuffer {
public:
  // Sizes the buffer; shape types 3, 5, 13 and 15, no curves. Part starts
  // are all 0 afterwards (right for a single part).
  int Setup(int shapeType, int numParts, int numPoints, int numCurves = 0);
  int GetShapeType(int &shapeType) const;
  int GetNumParts(int &numParts) const;
  int GetNumPoints(int &numPoints) const;
  int GetParts(int *&parts);
  int GetPoints(Point *&points);
  // Fails for a shape type without z.
  int GetZs(double *&zs);
  // Computes the xy extent and, with z, the z range of the points.
  int CalculateExtent();
  // xmin, ymin, xmax, ymax as computed by CalculateExtent.
  int GetExtent(double *extent) const;
  int GetZExtent(double *zExtent) const;

private:
  int shapeType_ = shapeNull;
  std::vector<int> parts_;
  std::vector<Point> points_;
  std::vector<double> zs_;
  double extent_[4] = {0, 0, 0, 0};
  double zExtent_[2] = {0, 0};
  friend class Row;
};

class Row {
public:
  Row();
  ~Row();
  Row(const Row &) = delete;
  Row &operator=(const Row &) = delete;

  int SetInteger(std::wstring_view field, std::int32_t value);
  int SetDouble(std::wstring_view field, double value);
  // Calendar fields of the record, stored without time zone conversion.
  int SetDate(std::wstring_view field, const std::tm &value);
  // A polygon ring must be closed and have at least 4 points; a shape
  // without points is stored as an empty geometry.
  int SetGeometry(const MultiPartShapeBuffer &shape);
  int GetInteger(std::wstring_view field, std::int32_t &value) const;
  int GetDouble(std::wstring_view field, double &value) const;
  int GetDate(std::wstring_view field, std::tm &value) const;
  int GetGeometry(MultiPartShapeBuffer &shape) const;

  struct Data; // opaque

private:
  std::unique_ptr<Data> d_;
  friend class Table;
  friend class EnumRows;
};

class EnumRows {
public:
  EnumRows();
  ~EnumRows();
  EnumRows(const EnumRows &) = delete;
  EnumRows &operator=(const EnumRows &) = delete;

  // Fills the row with the next row of the search; kNoMoreRows at the end.
  int Next(Row &row);
  int Close();

private:
  std::shared_ptr<detail::TableState> table_;
  friend class Table;
};

class Table {
public:
  Table();
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  // Adds a field from an XML field definition (element Field).
  int AddField(const std::string &fieldDefinition);
  // Makes the row an empty new row of this table.
  int CreateRowObject(Row &row);
  // Inserts the row as a new row; the row can be changed and inserted again.
  int Insert(Row &row);
  // Bracket a bulk of inserts. GDAL appends rows as they come (an emulated
  // transaction would copy the whole geodatabase and is slower), so the lock
  // is a state of the table; FreeWriteLock writes the rows, the table header
  // and its indexes to disk. FreeWriteLock without a lock fails.
  int SetWriteLock();
  int FreeWriteLock();
  // Starts a search. subfields is "*" or a comma-separated list of field
  // names (each must exist); whereClause is an attribute filter in SQL form
  // or empty. Every row is a new object, whatever recycling says.
  int Search(std::wstring_view subfields, std::wstring_view whereClause,
             bool recycling, EnumRows &rows);
  int GetRowCount(std::int64_t &count) const;

private:
  std::shared_ptr<detail::TableState> state_;
  friend class Geodatabase;
};

class Geodatabase {
public:
  Geodatabase();
  ~Geodatabase(); // closes an open geodatabase
  Geodatabase(const Geodatabase &) = delete;
  Geodatabase &operator=(const Geodatabase &) = delete;

  // Creates a table from an XML data element definition (feature class or
  // table). parentPath is empty or "\" (the root of the geodatabase).
  int CreateTable(const std::string &definition, std::wstring_view parentPath,
                  Table &table);
  // Opens a table by its path ("\Name" or "Name").
  int OpenTable(std::wstring_view path, Table &table);
  int CloseTable(Table &table);

private:
  std::shared_ptr<detail::DatasetState> state_;
  friend int CreateGeodatabase(std::wstring_view, Geodatabase &);
  friend int OpenGeodatabase(std::wstring_view, Geodatabase &);
  friend int CloseGeodatabase(Geodatabase &);
};

int CreateGeodatabase(std::wstring_view path, Geodatabase &geodatabase);
int OpenGeodatabase(std::wstring_view path, Geodatabase &geodatabase);
int CloseGeodatabase(Geodatabase &geodatabase);
// Removes a whole geodatabase folder. Only a real folder (not a link) whose
// name ends in ".gdb" and that holds the geodatabase's system table is
// removed; links inside it are removed as links.
int DeleteGeodatabase(std::wstring_view path);

namespace ErrorInfo {
// The text of the most recent failure with this code on this thread, or a
// general text for the code. Returns 0, or kInvalidArgument for an unknown
// code (the description then says so).
int GetErrorDescription(int code, std::wstring &description);
} // namespace ErrorInfo

// The narrow form of a wide string as described above.
std::string toNarrowPath(std::wstring_view text);

} // namespace filegdb
